# The IP-camera driver's tests talk to simulated cameras (nksim) on 127.0.0.x
# in the machine's own namespace: no root, no lab, so they stay unit tests.
if(TARGET drivers_tests)
    target_link_libraries(drivers_tests PRIVATE nk_netlab)
endif()
