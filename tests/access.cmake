# The HTTP helper's tests talk to simulated devices (nksim) on 127.0.0.x in
# the machine's own namespace: no root, no lab, so they stay unit tests.
if(TARGET access_tests)
    target_link_libraries(access_tests PRIVATE nk_netlab)
endif()
