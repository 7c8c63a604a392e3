# Two commands for a fresh Debian 12 machine:
#   make run    install what is missing, build, start the program
#   make test   install what is missing, build everything, run every test
# Extra: make test-asan, make test-tsan (or its two layers: make test-tsan-unit-net,
#        make test-tsan-gui), make bench, make fuzz (libFuzzer binaries, clang),
#        make fuzz-ci (make fuzz, then every entry point's seeds and 10 s of fuzzing),
#        make format (lays out every C++ file with clang-format and .clang-format),
#        make tidy (log places, names outside namespace nk, and names against the scheme
#        and functions over 60 lines with clang-tidy and .clang-tidy), make clang-check (after
#        make build: every unit of the build, tests included, compiles with clang).
# No recursive make: nothing is printed after ctest's summary.

JOBS     := $(shell nproc)
# Tests spend most of their time waiting (on time-outs, devices, windows):
# ctest runs twice as many as there are cores. On 2 cores the test run used
# half of them at 4 at once.
TEST_JOBS := $(shell echo $$(( $(JOBS) * 2 )))
GENERATOR := -G Ninja
# The compiler cache (the build uses ccache when it is installed) sees the
# trees' paths relative to their own folder and leaves the folder out of its
# key, so the test code, compiled alike in every tree, is compiled once.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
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

.PHONY: run test test-asan test-tsan test-tsan-unit-net test-tsan-gui bench fuzz fuzz-ci format tidy clang-check deps configure build build-program build-asan build-tsan clean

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

# What CI runs of the fuzz tree: every entry point over its seeds, then
# fuzzing for 10 s on a scratch copy of its corpus (the ctest entries of
# label fuzz), as many at once as there are cores. A finding fails the run;
# its input stays in build-fuzz/test-output/fuzz/<entry point>/.
fuzz-ci: fuzz
	@ctest --test-dir build-fuzz --output-on-failure -j $(JOBS) -L fuzz

# Rewrites the C++ files of the source folders in place; the format_check
# test of `make test` lists any file that differs.
format: deps
	@scripts/format.sh

# The house rules of CONTRIBUTING.md a tool can check, each failing on the
# first break: every log line names the function it is written in, our own
# names live in namespace nk, names follow the naming scheme and no function
# is over 60 lines (clang-tidy on the compile commands of a tree of its own,
# configured file by file and never built). The system's own names are listed in scripts/kept-names.txt
# and left alone.
tidy: deps
	@scripts/check-log-places.py
	@scripts/check-namespaces.py
	@cmake -S . -B build-tidy $(GENERATOR) $(CMAKE_ARGS) -DCMAKE_UNITY_BUILD=OFF -DNK_BUILD_TESTS=OFF >/dev/null
	@scripts/tidy.sh --build build-tidy --jobs $(JOBS)

# The tree compiles with clang as well: every unit of the plain tree's
# compile commands (product, tests, benchmarks, fuzz entry points, tools)
# through clang++ -fsyntax-only, one per core at a time. It reads the tree
# make build made and builds nothing, so CI runs it beside the tests. An
# error fails it; clang's warnings are shown only.
clang-check:
	@scripts/clang-check.sh --build build --jobs $(JOBS)

test: build
	@ctest --test-dir build --output-on-failure -j $(TEST_JOBS)

# The sanitizer trees build what their test runs need, no benchmarks. The
# AddressSanitizer tree instruments the product's code only (see
# tests/CMakeLists.txt): the tests run on its runtime uninstrumented.
# The AddressSanitizer run takes every layer at once; the thread sanitizer's
# takes the unit and network layers, then the GUI layer. Both leave aside
# what the system's own libraries do (fontconfig's caches, which live as long
# as the process, and only GUI programs load; calls from the uninstrumented
# GLib, GTK and X libraries under ThreadSanitizer, each named in
# tests/sanitizers/tsan_gui.supp); the program's own leaks, races and lock
# order faults are still reported.
ASAN_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

test-asan: build-asan
	@$(ASAN_ENV) LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan_gui.supp \
	    ctest --test-dir build-asan --output-on-failure -j $(TEST_JOBS) -L 'unit|net|gui'

# The thread sanitizer's two runs are targets of their own, so CI can take
# the GUI layer only when time is left; make test-tsan runs both.
test-tsan: test-tsan-unit-net test-tsan-gui

test-tsan-unit-net: build-tsan
	@$(TSAN_ENV) ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L 'unit|net' -LE gui

test-tsan-gui: build-tsan
	@$(TSAN_ENV):suppressions=$(CURDIR)/tests/sanitizers/tsan_gui.supp \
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
	@rm -rf build build-asan build-tsan build-fuzz build-tidy
