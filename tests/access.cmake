# The HTTP helper's tests talk to simulated devices (nksim) on 127.0.0.x in
# the machine's own namespace: no root, no lab, so they stay unit tests.
if(TARGET access_tests)
    target_link_libraries(access_tests PRIVATE nk_netlab)
endif()
# The controller against simulated devices in a lab namespace.
nk_add_net_test(ctrler_net_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/access/ctrler_nettest.cpp
                LIBS nk_access nk_netlab nk_test_support)
