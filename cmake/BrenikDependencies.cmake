# Third-party libraries, all from Debian packages (see scripts/install-deps.sh).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(utf8cpp REQUIRED)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

# Howard Hinnant's date library is header-only; its CMake package is optional.
find_path(DATE_INCLUDE_DIR date/date.h REQUIRED)
add_library(brenik_date INTERFACE)
target_include_directories(brenik_date SYSTEM INTERFACE ${DATE_INCLUDE_DIR})

# The LZMA SDK decoder ships as source; it is compiled into our build.
find_path(LZMA_SDK_DIR LzmaDec.c PATHS /usr/include/lzma REQUIRED NO_DEFAULT_PATH)
add_library(brenik_lzma_sdk STATIC ${LZMA_SDK_DIR}/LzmaDec.c)
target_include_directories(brenik_lzma_sdk SYSTEM PUBLIC ${LZMA_SDK_DIR})
target_compile_definitions(brenik_lzma_sdk PUBLIC _7ZIP_ST)
target_compile_options(brenik_lzma_sdk PRIVATE -w)

if(TARGET utf8cpp::utf8cpp)
  set(BRENIK_UTF8CPP utf8cpp::utf8cpp)
else()
  set(BRENIK_UTF8CPP utf8cpp)
endif()
