# TKR61VV, Nuuo, SDM705 and RaySharp discovery against simulated devices in lab namespaces.
nk_add_net_test(family_discovery_net_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/discovery/family_discovery_nettest.cpp
                LIBS nk_discovery nk_netlab nk_test_support)
