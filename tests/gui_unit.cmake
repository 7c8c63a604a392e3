# Display-free tests of the main window's rules and the application's start-up
# pieces (GUI/): one unit binary.
file(GLOB NK_GUI_UNIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/GUI/*_test.cpp)
if(NK_GUI_UNIT_SOURCES)
    nk_add_unit_test(gui_tests SOURCES ${NK_GUI_UNIT_SOURCES} LIBS nk_gui nk_test_support nk_driver_test_support)
endif()
