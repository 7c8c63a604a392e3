# The iCatch recorder driver through the dispatcher against a simulated
# recorder in a lab namespace.
nk_add_net_test(icatch_driver_net_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/drivers/icatch_nettest.cpp
                LIBS nk_drivers nk_driver_test_support nk_netlab nk_test_support)
