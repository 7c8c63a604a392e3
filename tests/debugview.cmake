# tools/debugview, run as a program against the log client.
nk_add_unit_test(debugview_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tools/debugview_test.cpp
                 LIBS nk_core nk_test_support)
target_compile_definitions(debugview_tests PRIVATE NK_DEBUGVIEW="$<TARGET_FILE:debugview>")
add_dependencies(debugview_tests debugview)
