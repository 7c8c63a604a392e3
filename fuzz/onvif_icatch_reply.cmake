nk_add_fuzz_target(onvif_icatch_reply_fuzz ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/onvif_icatch_reply.cpp
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/onvif_icatch_reply LIBS nk_drivers nk_strict_xml)
