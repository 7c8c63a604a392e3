# The maker's binary discovery protocol against simulated devices in lab namespaces.
nk_add_net_test(zt_discovery_net_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/discovery/zt_discovery_nettest.cpp
                LIBS nk_discovery nk_netlab nk_test_support)
