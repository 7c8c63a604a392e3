# The log place check (scripts/check-log-places.py) on small source trees:
# the wrong places it must report and the layouts it must read right.
find_program(NK_PYTHON3 python3)
if(NK_PYTHON3)
    add_test(NAME log_places_check COMMAND ${NK_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_log_places_test.py)
    set_tests_properties(log_places_check PROPERTIES LABELS unit TIMEOUT ${NK_TEST_TIMEOUT})
endif()
