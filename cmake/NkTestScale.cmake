# Read by ctest, not by cmake: every time ctest starts, after it has read
# every test entry of the tree (cmake/NkTesting.cmake lists them in
# nk_test_timeouts, each with its time-out at a scale of 1, and gives
# nk_tree_scale and nk_loadavg_file, the load's file). It sets each entry's time-out for this run, and the
# NK_TEST_TIMEOUT_SCALE the entry sees (nktest::TimeoutScale()), to the
# tree's factor times the run's:
#   NK_TEST_TIMEOUT_SCALE in ctest's environment, a whole number from 1;
#   else the load average of the last minute per core, rounded up: 1 on an
#   idle machine, 4 or more beside four busy processes per core.
# At most 10 either way: a hang is still reported, if late.
set(nk_run_scale "$ENV{NK_TEST_TIMEOUT_SCALE}")
set(nk_why "NK_TEST_TIMEOUT_SCALE")
if(NOT nk_run_scale STREQUAL "" AND NOT nk_run_scale MATCHES "^[1-9][0-9]*$")
    message(WARNING "NK_TEST_TIMEOUT_SCALE=\"${nk_run_scale}\" is no whole number from 1: the load sets the scale")
    set(nk_run_scale "")
endif()
if(nk_run_scale STREQUAL "")
    set(nk_run_scale 1)
    cmake_host_system_information(RESULT nk_cores QUERY NUMBER_OF_LOGICAL_CORES)
    if(NOT nk_loadavg_file)
        set(nk_loadavg_file /proc/loadavg)
    endif()
    if(EXISTS "${nk_loadavg_file}" AND nk_cores GREATER 0)
        file(READ "${nk_loadavg_file}" nk_load)
        if(nk_load MATCHES "^([0-9]+)\\.([0-9][0-9])")
            # Hundredths of the load, divided by the cores and rounded up.
            math(EXPR nk_run_scale
                 "(${CMAKE_MATCH_1} * 100 + ${CMAKE_MATCH_2} + ${nk_cores} * 100 - 1) / (${nk_cores} * 100)")
            set(nk_why "load average ${CMAKE_MATCH_1}.${CMAKE_MATCH_2} on ${nk_cores} cores")
        endif()
    endif()
endif()
if(nk_run_scale LESS 1)
    set(nk_run_scale 1)
elseif(nk_run_scale GREATER 10)
    set(nk_run_scale 10)
endif()
math(EXPR nk_scale "${nk_tree_scale} * ${nk_run_scale}")
if(nk_run_scale GREATER 1)
    message(NOTICE "Test time-outs x${nk_scale} (${nk_why})")
endif()
list(LENGTH nk_test_timeouts nk_count)
if(nk_count GREATER 1)
    math(EXPR nk_last "${nk_count} - 1")
    foreach(nk_i RANGE 0 ${nk_last} 2)
        math(EXPR nk_j "${nk_i} + 1")
        list(GET nk_test_timeouts ${nk_i} nk_test)
        list(GET nk_test_timeouts ${nk_j} nk_seconds)
        math(EXPR nk_seconds "${nk_seconds} * ${nk_scale}")
        set_tests_properties(${nk_test} PROPERTIES TIMEOUT ${nk_seconds}
                                                   ENVIRONMENT_MODIFICATION "NK_TEST_TIMEOUT_SCALE=set:${nk_scale}")
    endforeach()
endif()
