# The CW_JSON message counter starts at 1 once per process: its tests need an
# executable of their own.
nk_add_unit_test(cwjson_counter_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/drivers/cwjson/message_counter.cpp
    LIBS nk_drivers nk_test_support)
