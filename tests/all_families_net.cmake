# Every discovery family at once through the broadcast manager, in lab namespaces.
nk_add_net_test(all_families_net_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/discovery/all_families_nettest.cpp
                LIBS nk_discovery nk_netlab nk_test_support)
