# brenik_module(<folder> [TARGET <name>] [FILES <file>...]
#               [PUBLIC <targets>...] [PRIVATE <targets>...])
#
# Builds sources of common/src/<folder> as the static library
# brenik_<folder> (or TARGET). Without FILES the folder's sources are picked
# up by glob, less those another target of the same folder named with FILES
# (declare that one first), so adding a file needs no edit here. PUBLIC lists
# what the library's headers expose to their users, PRIVATE what only its
# sources need. A library with no source is a mistake in this file and stops
# the configuration.
# Include paths are rooted at common/src: #include "filesystem/path.h".
function(brenik_module folder)
  cmake_parse_arguments(ARG "" "TARGET" "FILES;PUBLIC;PRIVATE" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/common/src/${folder})
  set(target brenik_${folder})
  if(ARG_TARGET)
    set(target ${ARG_TARGET})
  endif()
  get_property(claimed GLOBAL PROPERTY BRENIK_CLAIMED_${folder})
  if(ARG_FILES)
    list(TRANSFORM ARG_FILES PREPEND ${dir}/ OUTPUT_VARIABLE files)
    set_property(GLOBAL APPEND PROPERTY BRENIK_CLAIMED_${folder} ${files})
  else()
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c ${dir}/*.h)
    if(claimed)
      list(REMOVE_ITEM files ${claimed})
    endif()
  endif()
  set(sources ${files})
  list(FILTER sources INCLUDE REGEX "\\.(c|cpp)$")
  if(NOT sources)
    message(FATAL_ERROR "brenik_module(${folder}): no source for ${target}")
  endif()
  add_library(${target} STATIC ${files})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/common/src)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  # Read by scripts/check_layering.py: which files make which library.
  brenik_register_module(${target} FILES ${files} DEPS ${ARG_PUBLIC} ${ARG_PRIVATE})
endfunction()

# brenik_write_module_map(<file>)
#
# Writes one line per library declared with brenik_module or
# brenik_register_module: "target|file,file...|dependency,dependency...".
function(brenik_write_module_map file)
  get_property(lines GLOBAL PROPERTY BRENIK_MODULE_LINES)
  list(JOIN lines "\n" text)
  file(WRITE ${file} "${text}\n")
endfunction()

# brenik_register_target(<target>...)
#
# Lists libraries made with add_library (the application's) in the module
# map: their sources, the header beside each source, and what they link. A
# header-only (INTERFACE) library lists its headers as INTERFACE sources.
function(brenik_register_target)
  foreach(target ${ARGN})
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(sources ${target} INTERFACE_SOURCES)
      get_target_property(linked ${target} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(sources ${target} SOURCES)
      get_target_property(linked ${target} LINK_LIBRARIES)
    endif()
    set(files)
    foreach(source ${sources})
      if(NOT IS_ABSOLUTE ${source})
        set(source ${dir}/${source})
      endif()
      list(APPEND files ${source})
      string(REGEX REPLACE "\\.(c|cpp)$" ".h" header ${source})
      if(NOT header STREQUAL source AND EXISTS ${header})
        list(APPEND files ${header})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES files)
    if(NOT linked)
      set(linked)
    endif()
    list(TRANSFORM linked REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1")
    brenik_register_module(${target} FILES ${files} DEPS ${linked})
  endforeach()
endfunction()

# brenik_register_module(<target> FILES <file>... DEPS <targets>...)
#
# Lists a library made elsewhere (the application's) in the module map, so
# that the layering check covers its includes too.
function(brenik_register_module target)
  cmake_parse_arguments(ARG "" "" "FILES;DEPS" ${ARGN})
  list(JOIN ARG_FILES "," files)
  list(JOIN ARG_DEPS "," deps)
  set_property(GLOBAL APPEND PROPERTY BRENIK_MODULE_LINES "${target}|${files}|${deps}")
endfunction()

# brenik_test_folder(<folder under tests/> [LABELS <labels>...] DEPS <targets>...)
#
# Every *_test.cpp in the folder joins one test binary named after the folder.
# A file named *_isolated_test.cpp gets a binary of its own, for tests that
# need fresh process-wide state. A folder without a test file is a mistake in
# tests/CMakeLists.txt and stops the configuration. LABELS become the ctest
# labels of the folder's tests; the binaries of a label are built by the target
# brenik_<label>_tests (the label "threaded" marks the tests that
# scripts/tsan.sh runs under ThreadSanitizer).
function(brenik_test_folder folder)
  cmake_parse_arguments(ARG "" "" "LABELS;DEPS" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/tests/${folder})
  string(REPLACE "/" "_" name ${folder})
  file(GLOB shared CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  file(GLOB isolated CONFIGURE_DEPENDS ${dir}/*_isolated_test.cpp)
  if(NOT shared)
    message(FATAL_ERROR "brenik_test_folder(${folder}): no *_test.cpp in ${dir}")
  endif()
  if(isolated)
    list(REMOVE_ITEM shared ${isolated})
  endif()
  set(binaries)
  if(shared)
    list(APPEND binaries ${name}_tests)
    brenik_add_test_binary(${name}_tests "${shared}" "${ARG_DEPS}" "${ARG_LABELS}")
  endif()
  foreach(file ${isolated})
    get_filename_component(base ${file} NAME_WE)
    list(APPEND binaries ${name}_${base})
    brenik_add_test_binary(${name}_${base} "${file}" "${ARG_DEPS}" "${ARG_LABELS}")
  endforeach()
  foreach(label ${ARG_LABELS})
    if(NOT TARGET brenik_${label}_tests)
      add_custom_target(brenik_${label}_tests)
    endif()
    add_dependencies(brenik_${label}_tests ${binaries})
  endforeach()
endfunction()

function(brenik_add_test_binary name sources deps labels)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${deps} brenik_test_support GTest::gmock GTest::gtest_main)
  set(properties ENVIRONMENT "BRENIK_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}/tests")
  if(labels)
    list(APPEND properties LABELS "${labels}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
