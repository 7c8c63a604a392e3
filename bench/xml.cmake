# XML parse + one-line write against libxml2 on the same bytes. libxml2 is
# the baseline only: nothing but this benchmark links it.
find_package(LibXml2 REQUIRED)
nk_add_bench(xml_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/xml_bench.cpp LIBS nk_core nk_test_support LibXml2::LibXml2)
