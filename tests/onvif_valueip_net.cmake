# ONVIF and ValueIP discovery against simulated devices in lab namespaces.
nk_add_net_test(onvif_valueip_net_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/discovery/onvif_valueip_nettest.cpp
                LIBS nk_discovery nk_netlab nk_test_support)
