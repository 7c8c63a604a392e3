# The checks of the house rules on small source trees: the wrong log places
# (scripts/check-log-places.py) and the names outside namespace nk
# (scripts/check-namespaces.py) they must report, and the layouts they must
# read right. And the time-out scale ctest applies to every entry: on a
# small project that registers entries with the project's helpers, at scales
# from the environment and from a load the check writes, and on this tree.
find_program(NK_PYTHON3 python3)
if(NK_PYTHON3)
    add_test(NAME log_places_check COMMAND ${NK_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_log_places_test.py)
    add_test(NAME namespaces_check COMMAND ${NK_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_namespaces_test.py)
    add_test(NAME test_timeout_scale_check
             COMMAND ${NK_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/test_timeout_scale_test.py ${CMAKE_COMMAND}
                     ${CMAKE_CTEST_COMMAND} ${PROJECT_SOURCE_DIR}/cmake ${CMAKE_BINARY_DIR})
    set_tests_properties(log_places_check namespaces_check test_timeout_scale_check PROPERTIES LABELS unit)
    nk_test_timeout(log_places_check)
    nk_test_timeout(namespaces_check)
    nk_test_timeout(test_timeout_scale_check)
endif()
