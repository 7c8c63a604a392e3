nk_add_fuzz_target(fw_bundle_fuzz ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/fw_bundle.cpp
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/fw_bundle LIBS nk_core)
