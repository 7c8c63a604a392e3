# The ValueIP camera driver through the dispatchers against a simulated
# camera in a lab namespace.
nk_add_net_test(valueip_driver_net_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/drivers/valueip_nettest.cpp
                LIBS nk_drivers nk_driver_test_support nk_netlab nk_test_support)
