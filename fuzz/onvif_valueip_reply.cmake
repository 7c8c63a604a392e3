nk_add_fuzz_target(onvif_valueip_reply_fuzz ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/onvif_valueip_reply.cpp
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/onvif_valueip_reply LIBS nk_discovery)
