# Discovery sockets, adapter list and broadcast manager inside lab namespaces.
nk_add_net_test(discovery_net_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/discovery/discovery_nettest.cpp
                LIBS nk_discovery nk_netlab nk_test_support)
