# brenik_module(<folder> [DEPS <targets>...])
#
# Builds common/src/<folder> as the library brenik_<folder>. Sources are
# picked up by glob, so adding a file to a folder needs no edit here. A folder
# with no sources yet becomes an interface library (headers only).
# Include paths are rooted at common/src: #include "filesystem/path.h".
function(brenik_module folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/common/src/${folder})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  set(target brenik_${folder})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/common/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/common/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# brenik_test_folder(<folder under tests/> DEPS <targets>...)
#
# Every *_test.cpp in the folder joins one test binary named after the folder.
# A file named *_isolated_test.cpp gets a binary of its own, for tests that
# need fresh process-wide state.
function(brenik_test_folder folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/tests/${folder})
  string(REPLACE "/" "_" name ${folder})
  file(GLOB shared CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  file(GLOB isolated CONFIGURE_DEPENDS ${dir}/*_isolated_test.cpp)
  if(isolated)
    list(REMOVE_ITEM shared ${isolated})
  endif()
  if(shared)
    brenik_add_test_binary(${name}_tests "${shared}" "${ARG_DEPS}")
  endif()
  foreach(file ${isolated})
    get_filename_component(base ${file} NAME_WE)
    brenik_add_test_binary(${name}_${base} "${file}" "${ARG_DEPS}")
  endforeach()
endfunction()

function(brenik_add_test_binary name sources deps)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${deps} brenik_test_support GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "BRENIK_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}/tests")
endfunction()
