# Helpers every test folder uses. Three layers, told apart by ctest labels:
#   unit  GoogleTest, no display, no root; a binary's cases in a few shards
#   gui   one entry per binary, always under a private Xvfb server
#   net   one entry per binary; needs root for network namespaces
set(NK_TEST_TIMEOUT 120 CACHE STRING "Default ctest time-out of one test, in seconds")
# The sanitizer trees run the same waits on slower code, while CI may build
# or test beside them: every time-out, default or given, is this many times
# longer there.
if(NK_SANITIZE OR NK_TSAN)
    set(nk_timeout_scale 2)
else()
    set(nk_timeout_scale 1)
endif()
set(NK_TEST_TIMEOUT_SCALE ${nk_timeout_scale} CACHE STRING "Factor on every test time-out of this tree")
# Every test entry carries the factor in its environment, so a test scales its
# own watchdogs alike (nktest::TimeoutScale() in tests/support/run_kind.h).
set(NK_TEST_SCALE_ENV NK_TEST_TIMEOUT_SCALE=${NK_TEST_TIMEOUT_SCALE})

# nk_test_timeout(OUT given)
# The time-out a test gets in this tree: GIVEN (NK_TEST_TIMEOUT when empty)
# times NK_TEST_TIMEOUT_SCALE.
function(nk_test_timeout out given)
    if(NOT given)
        set(given ${NK_TEST_TIMEOUT})
    endif()
    math(EXPR scaled "${given} * ${NK_TEST_TIMEOUT_SCALE}")
    set(${out} ${scaled} PARENT_SCOPE)
endfunction()

find_program(NK_XVFB Xvfb REQUIRED)
# How GUI programs run: never on the developer's own display, always on a
# private X server of this size. The wrapper lets each server pick its own
# display number, so GUI tests run in parallel like the others.
set(NK_GUI_ENV env -u WAYLAND_DISPLAY -u DISPLAY GDK_BACKEND=x11 NO_AT_BRIDGE=1)
set(NK_XVFB_SCREEN "-screen 0 1280x1024x24 -nolisten tcp")
set(NK_WITH_XVFB ${PROJECT_SOURCE_DIR}/scripts/with-xvfb.sh -s "${NK_XVFB_SCREEN}")
# Where GUI tests leave pictures of their windows for a person to look at
# (tests/support/run_kind.h reads it).
set(NK_TEST_OUTPUT_ENV NK_TEST_OUTPUT_DIR=${CMAKE_BINARY_DIR}/test-output)

# nk_register_test(NAME LAYER SOURCES ... LIBS ... COMMAND ... [TEST entry]
#                  [PROPERTIES ...] [TIMEOUT s])
# The registration body the functions below share; call them, not this. It
# builds NAME from SOURCES linked with LIBS and registers one ctest entry,
# named TEST (NAME when none), that runs COMMAND, with the label LAYER, the
# time-out and PROPERTIES.
function(nk_register_test name layer)
    cmake_parse_arguments(ARG "" "TEST;TIMEOUT" "SOURCES;LIBS;COMMAND;PROPERTIES" ${ARGN})
    nk_test_timeout(ARG_TIMEOUT "${ARG_TIMEOUT}")
    if(NOT ARG_TEST)
        set(ARG_TEST ${name})
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    add_test(NAME ${ARG_TEST} COMMAND ${ARG_COMMAND})
    set_tests_properties(${ARG_TEST} PROPERTIES LABELS ${layer} TIMEOUT ${ARG_TIMEOUT} ${ARG_PROPERTIES})
    set_property(TEST ${ARG_TEST} APPEND PROPERTY ENVIRONMENT ${NK_TEST_SCALE_ENV})
endfunction()

set(NK_UNIT_SHARDS 4 CACHE STRING "How many ctest entries share the cases of one unit test binary")

# nk_add_unit_test(NAME SOURCES ... [LIBS ...] [TIMEOUT s] [SHARDS n])
# The binary's cases are split into SHARDS ctest entries (GoogleTest's own
# sharding: every n-th case), NAME.1of4 and so on. A process per case would
# start the binary and its libraries over a thousand times; one process for
# all would run a binary's waiting cases one after another.
function(nk_add_unit_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT;SHARDS" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_SHARDS)
        set(ARG_SHARDS ${NK_UNIT_SHARDS})
    endif()
    nk_register_test(${name} unit SOURCES ${ARG_SOURCES}
        LIBS ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads
        TEST ${name}.1of${ARG_SHARDS} COMMAND $<TARGET_FILE:${name}>
        TIMEOUT ${ARG_TIMEOUT})
    get_test_property(${name}.1of${ARG_SHARDS} TIMEOUT timeout)
    foreach(n RANGE 1 ${ARG_SHARDS})
        math(EXPR i "${n} - 1")
        set(test ${name}.${n}of${ARG_SHARDS})
        if(n GREATER 1)
            add_test(NAME ${test} COMMAND $<TARGET_FILE:${name}>)
            set_tests_properties(${test} PROPERTIES LABELS unit TIMEOUT ${timeout})
        endif()
        set_tests_properties(${test} PROPERTIES
            ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${i};${NK_TEST_SCALE_ENV}")
    endforeach()
endfunction()

# nk_add_gui_test(NAME SOURCES ... [LIBS ...] [TIMEOUT s])
# The binary gets the GUI test main (wx application, assert handler that fails
# the test, stderr log target, private config folder) and runs on a private
# X server, never on the developer's own display.
function(nk_add_gui_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    nk_register_test(${name} gui SOURCES ${ARG_SOURCES}
        LIBS ${ARG_LIBS} nk_gui_test_main GTest::gmock GTest::gtest Threads::Threads
        COMMAND ${NK_GUI_ENV} ${NK_WITH_XVFB} $<TARGET_FILE:${name}>
        PROPERTIES SKIP_RETURN_CODE 77 ENVIRONMENT "${NK_TEST_OUTPUT_ENV}"
        TIMEOUT ${ARG_TIMEOUT})
endfunction()

# nk_add_gui_net_test(NAME SOURCES ... [LIBS ...] [TIMEOUT s])
# A GUI test that also builds network labs: the GUI test main under a private
# Xvfb, linked with the lab rig, labelled both gui and net. Its files add
# netlab::InitialNamespaceCheck and start each test with
# NETLAB_REQUIRE_AVAILABLE(); a binary whose tests all skipped (no root)
# exits with 77 and shows as skipped.
function(nk_add_gui_net_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    nk_test_timeout(ARG_TIMEOUT "${ARG_TIMEOUT}")
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} nk_netlab nk_gui_test_main GTest::gmock GTest::gtest
                                          Threads::Threads)
    add_test(NAME ${name} COMMAND ${NK_GUI_ENV} ${NK_WITH_XVFB} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS "gui;net" TIMEOUT ${ARG_TIMEOUT} SKIP_RETURN_CODE 77
                                            ENVIRONMENT "${NK_TEST_OUTPUT_ENV};${NK_TEST_SCALE_ENV}")
endfunction()

# nk_add_e2e_test(NAME SOURCES ... [LIBS ...] CASES case filter [case filter ...] [TIMEOUT s])
# An end-to-end test: built as nk_add_gui_net_test builds one, labelled gui,
# net and e2e. Each case is a ctest entry of its own, NAME.case, running the
# binary's tests that match the GoogleTest filter on its own Xvfb, so the
# cases run in parallel.
function(nk_add_e2e_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;CASES" ${ARGN})
    nk_test_timeout(ARG_TIMEOUT "${ARG_TIMEOUT}")
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} nk_netlab nk_gui_test_main GTest::gmock GTest::gtest
                                          Threads::Threads)
    list(LENGTH ARG_CASES count)
    math(EXPR odd "${count} % 2")
    if(count EQUAL 0 OR odd)
        message(FATAL_ERROR "nk_add_e2e_test(${name}): CASES takes pairs of a case name and a filter")
    endif()
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 2)
        math(EXPR j "${i} + 1")
        list(GET ARG_CASES ${i} case)
        list(GET ARG_CASES ${j} filter)
        add_test(NAME ${name}.${case}
                 COMMAND ${NK_GUI_ENV} ${NK_WITH_XVFB} $<TARGET_FILE:${name}> --gtest_filter=${filter})
        set_tests_properties(${name}.${case} PROPERTIES LABELS "gui;net;e2e" TIMEOUT ${ARG_TIMEOUT}
                                                        SKIP_RETURN_CODE 77
                                                        ENVIRONMENT "${NK_TEST_OUTPUT_ENV};${NK_TEST_SCALE_ENV}")
    endforeach()
endfunction()

# nk_add_net_test(NAME SOURCES ... [LIBS ...] [TIMEOUT s])
# Network tests build their own namespaces; a binary whose tests all skipped
# (no root) exits with 77 and shows as skipped.
function(nk_add_net_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    nk_register_test(${name} net SOURCES ${ARG_SOURCES}
        LIBS ${ARG_LIBS} nk_net_test_main GTest::gmock GTest::gtest Threads::Threads
        COMMAND $<TARGET_FILE:${name}>
        PROPERTIES SKIP_RETURN_CODE 77
        TIMEOUT ${ARG_TIMEOUT})
endfunction()

# nk_add_bench(NAME SOURCES ... [LIBS ...]) — built by every build, run by `make bench`.
function(nk_add_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
    set_property(GLOBAL APPEND PROPERTY NK_BENCHMARKS ${name})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# nk_add_gui_bench(NAME SOURCES ... [LIBS ...]) — a benchmark that opens
# windows. Built by every build; `make bench` runs it through a wrapper,
# bench/NAME.xvfb, which gives it what a GUI test has: a private X server
# (the GUI tests' wrapper, screen and environment) and a fresh HOME and
# XDG_CONFIG_HOME removed at the end.
function(nk_add_gui_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} nk_wx benchmark::benchmark Threads::Threads)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
    list(JOIN NK_GUI_ENV " " env)
    set(wrapper ${CMAKE_BINARY_DIR}/bench/${name}.xvfb)
    file(GENERATE OUTPUT ${wrapper}
        CONTENT "#!/bin/sh
# Runs ${name} on a private X server with a private HOME, as the GUI tests run.
home=$(mktemp -d \"\${TMPDIR:-/tmp}/nkbench-XXXXXX\") || exit 1
trap 'rm -rf \"$home\"' EXIT
mkdir -p \"$home/config\"
HOME=\"$home\" XDG_CONFIG_HOME=\"$home/config\" ${env} \\
    ${PROJECT_SOURCE_DIR}/scripts/with-xvfb.sh -s '${NK_XVFB_SCREEN}' \"$<TARGET_FILE:${name}>\" \"$@\"
"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set_property(GLOBAL APPEND PROPERTY NK_BENCHMARK_COMMANDS ${wrapper})
endfunction()

# nk_add_fuzz_target(NAME ENTRY file.cpp CORPUS dir LIBS ... [TIMEOUT s])
# The one place a fuzz entry point (LLVMFuzzerTestOneInput) is registered.
# Normally it is built with a plain driver that runs it over every seed in the
# corpus folder, as a unit test. With NK_FUZZ it is built as a libFuzzer
# binary instead (part of the nk_fuzz_targets target); its test then runs the
# seeds once through libFuzzer, which writes nothing into the folder, and a
# second test, NAME.run, fuzzes for NK_FUZZ_SECONDS on a scratch copy of the
# corpus (scripts/fuzz-run.sh), keeping what it finds in
# test-output/fuzz/NAME/. Both carry the label fuzz.
if(NK_FUZZ)
    add_custom_target(nk_fuzz_targets)
    set(NK_FUZZ_SECONDS 10 CACHE STRING "How long each entry point's NAME.run test fuzzes, in seconds")
endif()
function(nk_add_fuzz_target name)
    cmake_parse_arguments(ARG "" "ENTRY;CORPUS;TIMEOUT" "LIBS" ${ARGN})
    if(NK_FUZZ)
        nk_register_test(${name} fuzz SOURCES ${ARG_ENTRY} LIBS ${ARG_LIBS}
            TEST ${name}.corpus COMMAND $<TARGET_FILE:${name}> -runs=0 ${ARG_CORPUS}
            TIMEOUT ${ARG_TIMEOUT})
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        add_dependencies(nk_fuzz_targets ${name})
        # A run is bounded by libFuzzer itself; the ctest limit only catches
        # a binary that does not stop.
        math(EXPR limit "${NK_FUZZ_SECONDS} * 3 + 60")
        add_test(NAME ${name}.run
                 COMMAND ${PROJECT_SOURCE_DIR}/scripts/fuzz-run.sh $<TARGET_FILE:${name}> ${ARG_CORPUS}
                         ${CMAKE_BINARY_DIR}/test-output/fuzz/${name} ${NK_FUZZ_SECONDS})
        set_tests_properties(${name}.run PROPERTIES LABELS fuzz TIMEOUT ${limit})
    else()
        nk_register_test(${name} unit SOURCES ${ARG_ENTRY} LIBS ${ARG_LIBS} nk_fuzz_driver
            TEST ${name}.corpus COMMAND $<TARGET_FILE:${name}> ${ARG_CORPUS}
            TIMEOUT ${ARG_TIMEOUT})
    endif()
endfunction()
