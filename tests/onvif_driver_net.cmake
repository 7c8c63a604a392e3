# The ONVIF driver through the dispatcher against a simulated device in a lab
# namespace.
nk_add_net_test(onvif_driver_net_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/drivers/onvif_driver_nettest.cpp
                LIBS nk_drivers nk_driver_test_support nk_netlab nk_test_support)
