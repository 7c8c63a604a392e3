# A reboot batch of 200 simulated devices through the controller against
# ceil(200 / 10) single requests through CHttpHelper, and the peak number of
# connections the device saw.
nk_add_bench(ctrler_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ctrler_bench.cpp
             LIBS nk_access nk_netlab nk_test_support)
