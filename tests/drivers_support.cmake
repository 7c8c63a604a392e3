# Helpers of the tests that run drivers or the dispatcher: fake drivers and
# their factory, a recording callback and a virtual clock. Every driver test
# binary links them.
file(GLOB NK_DRIVER_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/drivers/support/*.cpp)
add_library(nk_driver_test_support STATIC ${NK_DRIVER_TEST_SUPPORT_SOURCES})
target_include_directories(nk_driver_test_support PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(nk_driver_test_support PUBLIC nk_drivers Threads::Threads)
if(TARGET drivers_tests)
    target_link_libraries(drivers_tests PRIVATE nk_driver_test_support)
endif()
if(TARGET operations_tests)
    target_link_libraries(operations_tests PRIVATE nk_driver_test_support)
endif()
