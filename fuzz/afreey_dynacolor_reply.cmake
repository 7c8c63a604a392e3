nk_add_fuzz_target(afreey_dynacolor_reply_fuzz ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/afreey_dynacolor_reply.cpp
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/afreey_dynacolor_reply LIBS nk_discovery)
