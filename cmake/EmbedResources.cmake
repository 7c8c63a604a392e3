# Writes OUTPUT, a C++ source that holds the bytes of every PNG file in
# RESOURCE_DIR, each named by its file name without ".png" ("LogoIcon.png"
# -> "LogoIcon"), in file-name order. Run as a build step:
#   cmake -DRESOURCE_DIR=<folder> -DOUTPUT=<file.cpp> -P EmbedResources.cmake
file(GLOB pictures RELATIVE ${RESOURCE_DIR} ${RESOURCE_DIR}/*.png)
list(SORT pictures)

set(arrays "")
set(entries "")
set(index 0)
foreach(picture ${pictures})
    get_filename_component(name ${picture} NAME_WE)
    file(READ ${RESOURCE_DIR}/${picture} hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    # Sixteen bytes a line.
    string(REPEAT "0x..," 16 line)
    string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
    string(APPEND arrays "const unsigned char kPicture${index}[] = {\n    ${bytes}\n};\n")
    string(APPEND entries "    {\"${name}\", kPicture${index}, sizeof(kPicture${index})},\n")
    math(EXPR index "${index} + 1")
endforeach()

set(text "// Made by cmake/EmbedResources.cmake from the pictures in resources/; not to be edited.
// clang-format off
#include \"GUI/components/ResourceImages.h\"

namespace nk {

namespace {

${arrays}
}  // namespace

const EmbeddedResource kEmbeddedResources[] = {
${entries}    {nullptr, nullptr, 0},
};

}  // namespace nk
")

# Rewritten only when it changes, so nothing is rebuilt for nothing.
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
    file(WRITE ${OUTPUT} "${text}")
endif()
