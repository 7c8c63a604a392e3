# The maker's recorder drivers through the dispatcher against simulated
# recorders in a lab namespace.
nk_add_net_test(dvr_driver_net_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/drivers/dvr_driver_nettest.cpp
                LIBS nk_drivers nk_driver_test_support nk_netlab nk_test_support)
