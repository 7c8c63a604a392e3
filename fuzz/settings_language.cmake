# The grid's column order comes from the main window's column rules; their one source
# is compiled in rather than the whole window library linked.
nk_add_fuzz_target(settings_language_fuzz ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/settings_language.cpp
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/settings_language LIBS nk_gui_components)
target_sources(settings_language_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/GUI/ColumnOrderRules.cpp)
