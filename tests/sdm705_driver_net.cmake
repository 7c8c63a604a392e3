# The SDM705 driver through the dispatcher against a simulated camera in a lab
# namespace.
nk_add_net_test(sdm705_driver_net_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/drivers/sdm705_nettest.cpp
                LIBS nk_drivers nk_driver_test_support nk_netlab nk_test_support)
