# Display-free tests of GUI/components (wx types, no windows): one unit binary.
file(GLOB_RECURSE NK_GUI_COMPONENTS_UNIT_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/GUI/components/*_test.cpp)
if(NK_GUI_COMPONENTS_UNIT_SOURCES)
    nk_add_unit_test(gui_components_tests SOURCES ${NK_GUI_COMPONENTS_UNIT_SOURCES}
        LIBS nk_gui_components nk_test_support)
endif()
