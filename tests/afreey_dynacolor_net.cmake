# Afreey and DynaColor discovery, and DynaColor's set-network request through
# the broadcast manager, against simulated cameras in lab namespaces.
nk_add_net_test(afreey_dynacolor_net_tests
                SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/discovery/afreey_dynacolor_nettest.cpp
                LIBS nk_discovery nk_netlab nk_test_support)
