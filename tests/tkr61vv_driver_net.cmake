# The TKR61VV driver through the dispatcher against a simulated camera in a
# lab namespace.
nk_add_net_test(tkr61vv_driver_net_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/drivers/tkr61vv_nettest.cpp
                LIBS nk_drivers nk_driver_test_support nk_netlab nk_test_support)
