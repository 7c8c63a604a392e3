# Helpers every test folder uses. Three layers, told apart by ctest labels:
#   unit  GoogleTest, no display, no root; a binary's cases in a few shards
#   gui   one entry per binary (a few shards where it runs long), always
#         under a private Xvfb server
#   net   likewise; needs root for network namespaces
# Time-outs. Each entry has a time-out of its own at a scale of 1 (given
# where it is registered, NK_TEST_TIMEOUT when none), and no entry takes
# more than a fraction of it on an idle machine: a binary whose cases take
# long is split into shards (SHARDS below). When ctest runs, every entry's
# time-out is that times two factors (cmake/NkTestScale.cmake):
#   the tree's, NK_TEST_TREE_SCALE: the sanitizer trees run the same waits on
#     slower code, while CI may build or test beside them;
#   the run's: NK_TEST_TIMEOUT_SCALE from ctest's environment, else the
#     machine's load average per core when ctest starts, rounded up (1 on an
#     idle machine, 4 or more beside four busy processes per core).
# Each entry gets the product in its environment as NK_TEST_TIMEOUT_SCALE,
# so its own watchdogs stretch alike (nktest::TimeoutScale() in
# tests/support/run_kind.h): a busy machine makes a run slower, never red.
set(NK_TEST_TIMEOUT 120 CACHE STRING "Default ctest time-out of one test entry at a scale of 1, in seconds")
# Where ctest reads the machine's load: the check of the scale
# (tests/scripts/test_timeout_scale_test.py) gives a small project of its own
# a file it writes.
set(NK_TEST_LOADAVG_FILE /proc/loadavg CACHE FILEPATH "The load average ctest reads for the run's time-out scale")
# This folder: a project that includes this file finds its neighbours here.
set(NK_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
if(NK_SANITIZE OR NK_TSAN)
    set(nk_tree_scale 2)
else()
    set(nk_tree_scale 1)
endif()
set(NK_TEST_TREE_SCALE ${nk_tree_scale} CACHE STRING "Factor on every test time-out of this tree")

# nk_test_timeout(TEST [seconds])
# Gives the entry TEST its time-out: SECONDS (NK_TEST_TIMEOUT when none) at a
# scale of 1; given again, the last holds. Every entry is given one here (the
# helpers below do it for theirs): ctest scales what is listed.
function(nk_test_timeout test)
    set(seconds ${ARGN})
    if(NOT seconds)
        set(seconds ${NK_TEST_TIMEOUT})
    endif()
    math(EXPR scaled "${seconds} * ${NK_TEST_TREE_SCALE}")
    set_tests_properties(${test} PROPERTIES TIMEOUT ${scaled})
    get_property(known GLOBAL PROPERTY NK_TEST_TIMEOUT_${test} SET)
    if(NOT known)
        set_property(GLOBAL APPEND PROPERTY NK_TEST_ENTRIES ${test})
    endif()
    set_property(GLOBAL PROPERTY NK_TEST_TIMEOUT_${test} ${seconds})
endfunction()

# nk_scale_test_timeouts() — called once, after every entry is registered.
# Writes the list of entries and their time-outs into the build tree, and has
# ctest read it, with cmake/NkTestScale.cmake, after every entry is known
# (from a folder of its own, the last one ctest reads): the run's factor is
# known only then.
function(nk_scale_test_timeouts)
    get_property(tests GLOBAL PROPERTY NK_TEST_ENTRIES)
    set(timeouts)
    foreach(test ${tests})
        get_property(seconds GLOBAL PROPERTY NK_TEST_TIMEOUT_${test})
        list(APPEND timeouts ${test} ${seconds})
    endforeach()
    set(dir ${CMAKE_BINARY_DIR}/test-scale)
    file(WRITE ${dir}/timeouts.cmake
         "# Every test entry and its time-out at a scale of 1 (cmake/NkTesting.cmake).\n"
         "set(nk_tree_scale ${NK_TEST_TREE_SCALE})\n"
         "set(nk_loadavg_file \"${NK_TEST_LOADAVG_FILE}\")\n"
         "set(nk_test_timeouts \"${timeouts}\")\n"
         "include(\"${NK_CMAKE_DIR}/NkTestScale.cmake\")\n")
    add_subdirectory(${NK_CMAKE_DIR}/test-scale ${dir})
endfunction()

# nk_add_test_entries(NAME LABELS ... COMMAND ... [SHARDS n] [TEST entry]
#                     [TIMEOUT s] [ENVIRONMENT ...] [PROPERTIES ...])
# Registers COMMAND as one ctest entry, TEST (NAME when none), or, with SHARDS
# above 1, as n entries NAME.1ofn ... that each run every n-th case of the
# GoogleTest binary (its own sharding: GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX).
# Each entry carries the labels, the ENVIRONMENT and PROPERTIES and its
# time-out (nk_test_timeout).
function(nk_add_test_entries name)
    cmake_parse_arguments(ARG "" "SHARDS;TEST;TIMEOUT" "LABELS;COMMAND;ENVIRONMENT;PROPERTIES" ${ARGN})
    if(NOT ARG_TEST)
        set(ARG_TEST ${name})
    endif()
    if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
        add_test(NAME ${ARG_TEST} COMMAND ${ARG_COMMAND})
        set_tests_properties(${ARG_TEST} PROPERTIES LABELS "${ARG_LABELS}" ${ARG_PROPERTIES})
        if(ARG_ENVIRONMENT)
            set_tests_properties(${ARG_TEST} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
        endif()
        nk_test_timeout(${ARG_TEST} ${ARG_TIMEOUT})
        return()
    endif()
    foreach(n RANGE 1 ${ARG_SHARDS})
        math(EXPR i "${n} - 1")
        set(test ${name}.${n}of${ARG_SHARDS})
        add_test(NAME ${test} COMMAND ${ARG_COMMAND})
        set_tests_properties(${test} PROPERTIES LABELS "${ARG_LABELS}" ${ARG_PROPERTIES}
            ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${i};${ARG_ENVIRONMENT}")
        nk_test_timeout(${test} ${ARG_TIMEOUT})
    endforeach()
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
#                  [SHARDS n] [PROPERTIES ...] [TIMEOUT s])
# The registration body the functions below share; call them, not this. It
# builds NAME from SOURCES linked with LIBS and registers COMMAND as its ctest
# entries (nk_add_test_entries), labelled LAYER.
function(nk_register_test name layer)
    cmake_parse_arguments(ARG "" "TEST;TIMEOUT;SHARDS" "SOURCES;LIBS;COMMAND;PROPERTIES;ENVIRONMENT" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    nk_add_test_entries(${name} LABELS ${layer} COMMAND ${ARG_COMMAND} TEST ${ARG_TEST} SHARDS ${ARG_SHARDS}
        TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT ${ARG_ENVIRONMENT} PROPERTIES ${ARG_PROPERTIES})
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
    # One shard is still named NAME.1of1.
    if(ARG_SHARDS EQUAL 1)
        set(test TEST ${name}.1of1)
    endif()
    nk_register_test(${name} unit SOURCES ${ARG_SOURCES}
        LIBS ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads
        COMMAND $<TARGET_FILE:${name}> SHARDS ${ARG_SHARDS} ${test} TIMEOUT ${ARG_TIMEOUT})
endfunction()

# nk_add_gui_test(NAME SOURCES ... [LIBS ...] [TIMEOUT s] [SHARDS n])
# The binary gets the GUI test main (wx application, assert handler that fails
# the test, stderr log target, private config folder) and runs on a private
# X server, never on the developer's own display; each shard on one of its own.
function(nk_add_gui_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT;SHARDS" "SOURCES;LIBS" ${ARGN})
    nk_register_test(${name} gui SOURCES ${ARG_SOURCES}
        LIBS ${ARG_LIBS} nk_gui_test_main GTest::gmock GTest::gtest Threads::Threads
        COMMAND ${NK_GUI_ENV} ${NK_WITH_XVFB} $<TARGET_FILE:${name}>
        PROPERTIES SKIP_RETURN_CODE 77 ENVIRONMENT ${NK_TEST_OUTPUT_ENV}
        TIMEOUT ${ARG_TIMEOUT} SHARDS ${ARG_SHARDS})
endfunction()

# nk_add_gui_net_test(NAME SOURCES ... [LIBS ...] [TIMEOUT s] [SHARDS n])
# A GUI test that also builds network labs: the GUI test main under a private
# Xvfb, linked with the lab rig, labelled both gui and net. Its files add
# netlab::InitialNamespaceCheck and start each test with
# NETLAB_REQUIRE_AVAILABLE(); a binary whose tests all skipped (no root)
# exits with 77 and shows as skipped.
function(nk_add_gui_net_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT;SHARDS" "SOURCES;LIBS" ${ARGN})
    nk_register_test(${name} "gui;net" SOURCES ${ARG_SOURCES}
        LIBS ${ARG_LIBS} nk_netlab nk_gui_test_main GTest::gmock GTest::gtest Threads::Threads
        COMMAND ${NK_GUI_ENV} ${NK_WITH_XVFB} $<TARGET_FILE:${name}>
        PROPERTIES SKIP_RETURN_CODE 77 ENVIRONMENT ${NK_TEST_OUTPUT_ENV}
        TIMEOUT ${ARG_TIMEOUT} SHARDS ${ARG_SHARDS})
endfunction()

# nk_add_e2e_test(NAME SOURCES ... [LIBS ...] CASES case filter [case filter ...]
#                 [SHARDS case n [case n ...]] [TIMEOUT s])
# An end-to-end test: built as nk_add_gui_net_test builds one, labelled gui,
# net and e2e. Each case is a ctest entry of its own, NAME.case, running the
# binary's tests that match the GoogleTest filter on its own Xvfb, so the
# cases run in parallel; a case given SHARDS is dealt to n entries
# NAME.case.1ofn ..., each with a lab of its own.
function(nk_add_e2e_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;CASES;SHARDS" ${ARGN})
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
        set(shards 1)
        list(FIND ARG_SHARDS ${case} at)
        if(at GREATER_EQUAL 0)
            math(EXPR at "${at} + 1")
            list(GET ARG_SHARDS ${at} shards)
        endif()
        nk_add_test_entries(${name}.${case} LABELS gui net e2e SHARDS ${shards}
            COMMAND ${NK_GUI_ENV} ${NK_WITH_XVFB} $<TARGET_FILE:${name}> --gtest_filter=${filter}
            PROPERTIES SKIP_RETURN_CODE 77 ENVIRONMENT ${NK_TEST_OUTPUT_ENV} TIMEOUT ${ARG_TIMEOUT})
    endforeach()
endfunction()

# nk_add_net_test(NAME SOURCES ... [LIBS ...] [TIMEOUT s] [SHARDS n])
# Network tests build their own namespaces; a binary whose tests all skipped
# (no root) exits with 77 and shows as skipped.
function(nk_add_net_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT;SHARDS" "SOURCES;LIBS" ${ARGN})
    nk_register_test(${name} net SOURCES ${ARG_SOURCES}
        LIBS ${ARG_LIBS} nk_net_test_main GTest::gmock GTest::gtest Threads::Threads
        COMMAND $<TARGET_FILE:${name}>
        PROPERTIES SKIP_RETURN_CODE 77
        TIMEOUT ${ARG_TIMEOUT} SHARDS ${ARG_SHARDS})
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
        set_tests_properties(${name}.run PROPERTIES LABELS fuzz)
        nk_test_timeout(${name}.run ${limit})
    else()
        nk_register_test(${name} unit SOURCES ${ARG_ENTRY} LIBS ${ARG_LIBS} nk_fuzz_driver
            TEST ${name}.corpus COMMAND $<TARGET_FILE:${name}> ${ARG_CORPUS}
            TIMEOUT ${ARG_TIMEOUT})
    endif()
endfunction()
