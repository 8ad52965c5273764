# cmake -DCATALOGUE_DIR=<folder> -DOUTPUT=<file.cpp> -P embed_catalogues.cmake
#
# Writes the definition of the compiled-in catalogue table
# (compiled_catalogues.h): every *.json file of CATALOGUE_DIR as a byte
# array, sorted by file name. Bytes are written as numbers so that no
# content needs escaping and the files reach the program unchanged.

file(GLOB files RELATIVE ${CATALOGUE_DIR} ${CATALOGUE_DIR}/*.json)
list(SORT files)

string(REPEAT "0x[0-9a-f][0-9a-f]," 16 sixteen_bytes)
set(arrays "")
set(entries "")
set(index 0)
foreach(name IN LISTS files)
  file(READ ${CATALOGUE_DIR}/${name} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Keep the generated lines short for compilers and readers alike.
  string(REGEX REPLACE "(${sixteen_bytes})" "\\1\n    " bytes "${bytes}")
  string(APPEND arrays "const unsigned char catalogue${index}[] = {\n    ${bytes}0};\n")
  string(APPEND entries "    {\"${name}\", catalogue${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
list(LENGTH files count)

set(content "// Generated at build time from the catalogue files; do not edit.\n\n")
string(APPEND content "#include \"localization/compiled_catalogues.h\"\n\nnamespace {\n\n")
string(APPEND content "${arrays}\n}  // namespace\n\n")
string(APPEND content "const CompiledCatalogue COMPILED_CATALOGUES[] = {\n${entries}    {nullptr, nullptr, 0}};\n")
string(APPEND content "const std::size_t COMPILED_CATALOGUE_COUNT = ${count};\n")

# Rewrite only on change, so an unchanged catalogue set compiles nothing.
set(previous "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} previous)
endif()
if(NOT previous STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
