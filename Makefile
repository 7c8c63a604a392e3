# Two commands for a fresh Debian 12 machine:
#   make run    install what is missing, build, start the program
#   make test   install what is missing, build everything, run every test
# Extra: make test-asan, make test-tsan, make bench, make fuzz (libFuzzer binaries, clang),
#        make format (lays out every C++ file with clang-format and .clang-format).
# No recursive make: nothing is printed after ctest's summary.

JOBS     := $(shell nproc)
GENERATOR := -G Ninja
# Line tables only (-g1): enough for sanitizer and crash stack traces, and a
# fraction of the disk that full debug information takes in four build trees.
DEBUG_FLAGS := -O2 -g1 -DNDEBUG
CMAKE_ARGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(DEBUG_FLAGS)" \
              -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(DEBUG_FLAGS)"
# The AddressSanitizer tree at -O1, the level the sanitizers are made for: the
# same checks, and about a third less compile time than at -O2.
ASAN_FLAGS := -O1 -g1 -DNDEBUG
ASAN_CMAKE_ARGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(ASAN_FLAGS)" \
                   -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(ASAN_FLAGS)"

.PHONY: run test test-asan test-tsan bench fuzz format deps configure build build-program build-asan build-tsan clean

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B build $(GENERATOR) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build build -j $(JOBS)

# What `make run` starts: the program and the debug viewer, nothing else.
build-program: configure
	@cmake --build build -j $(JOBS) --target netkestra debugview

build-asan: deps
	@cmake -S . -B build-asan $(GENERATOR) $(ASAN_CMAKE_ARGS) -DNK_SANITIZE=ON -DNK_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-asan -j $(JOBS)

build-tsan: deps
	@cmake -S . -B build-tsan $(GENERATOR) $(CMAKE_ARGS) -DNK_TSAN=ON -DNK_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-tsan -j $(JOBS)

# The fuzz entry points as libFuzzer binaries in build-fuzz/fuzz/ (README says
# how to run one); only they are built there.
fuzz: deps
	@cmake -S . -B build-fuzz $(GENERATOR) $(CMAKE_ARGS) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	    -DNK_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target nk_fuzz_targets

# Rewrites the C++ files of the source folders in place; the format_check
# test of `make test` lists any file that differs.
format: deps
	@scripts/format.sh

test: build
	@ctest --test-dir build --output-on-failure -j $(JOBS)

# The sanitizer trees build what their test runs need, no benchmarks.
# The sanitizer runs: the unit and network layers, then the GUI layer. The
# GUI run leaves aside what the system's own libraries do (fontconfig's
# caches, which live as long as the process; uninstrumented GLib and X
# libraries under ThreadSanitizer); the program's own leaks and races are
# still reported.
ASAN_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

test-asan: build-asan
	@$(ASAN_ENV) ctest --test-dir build-asan --output-on-failure -j $(JOBS) -L 'unit|net' -LE gui
	@$(ASAN_ENV) LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan_gui.supp \
	    ctest --test-dir build-asan --output-on-failure -j $(JOBS) -L gui

test-tsan: build-tsan
	@$(TSAN_ENV) ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L 'unit|net' -LE gui
	@$(TSAN_ENV):ignore_noninstrumented_modules=1:report_mutex_bugs=0 \
	    ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L gui

bench: build
	@while read -r b; do [ -n "$$b" ] && "$$b"; done < build/bench/benchmarks.txt

run: build-program
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	    echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): built build/netkestra, not starting it."; \
	else \
	    ./build/netkestra; \
	fi

clean:
	@rm -rf build build-asan build-tsan build-fuzz
