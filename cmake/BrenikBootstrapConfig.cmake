# The values compiled into the bootstrap's build configuration record.
#
# Each is a cache variable, so a release build sets its own:
#   cmake -DBRENIK_BOOTSTRAP_VERSION=1234 -DBRENIK_REPORT_HOST=... ...
# The forms are checked when CMake configures, so a malformed value stops the
# configuration instead of producing a bootstrap that fails at run time. The
# checked forms also keep every value free of quotes and backslashes, so the
# values can stand inside C++ string literals unescaped.
#
# The crash-report fields are empty by default: such a build runs with error
# reporting disabled. Their real values never belong in the source tree.
#
# BRENIK_CA_BUNDLE is empty in the product, whose requests trust the system's
# certificate authorities. A build for a private backend (the demonstration,
# the whole-product tests) names a PEM file whose authorities its requests
# trust instead; peer and host name are verified either way.

set(BRENIK_BOOTSTRAP_VERSION "1"
    CACHE STRING "Bootstrap version: a decimal build number")
set(BRENIK_BUILD_TIME ""
    CACHE STRING "Build time, UTC, as YYYY-MM-DDThh:mm:ssZ; empty: the time of configuring")
set(BRENIK_COMMIT_HASH ""
    CACHE STRING "Source revision, 40 lower-case hex digits; empty: the checked-out git revision")
set(BRENIK_MANIFEST_URL
    "https://updates.verdane.invalid/v1/products/launcher/0000000000000000000000000000000000000000/mac-os.json"
    CACHE STRING "Default product-manifest URL (https, path /v1/products/launcher/<40 hex>/mac-os.json)")
set(BRENIK_HELP_URL "https://help.verdane.invalid/"
    CACHE STRING "https link to the product's help page")
set(BRENIK_REPORT_HOST ""
    CACHE STRING "Host (optionally host:port) of the crash-report service; empty: reporting disabled")
set(BRENIK_REPORT_PROJECT_ID ""
    CACHE STRING "Project number at the crash-report service: seven digits, or empty")
set(BRENIK_REPORT_KEY ""
    CACHE STRING "Public key of the crash-report project: 32 lower-case hex digits, or empty")
set(BRENIK_CA_BUNDLE ""
    CACHE STRING "Absolute path of a PEM file of the authorities the requests trust; empty: the system's")

string(REPEAT "[0-9]" 4 _brenik_d4)
string(REPEAT "[0-9]" 2 _brenik_d2)
string(REPEAT "[0-9]" 7 _brenik_d7)
string(REPEAT "[0-9a-f]" 40 _brenik_hex40)
string(REPEAT "[0-9a-f]" 32 _brenik_hex32)
set(_brenik_host "[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]+)?")

set(BRENIK_BOOTSTRAP_VERSION_FORM "^[0-9]+$")
set(BRENIK_BUILD_TIME_FORM
    "^${_brenik_d4}-${_brenik_d2}-${_brenik_d2}T${_brenik_d2}:${_brenik_d2}:${_brenik_d2}Z$")
set(BRENIK_COMMIT_HASH_FORM "^${_brenik_hex40}$")
set(BRENIK_MANIFEST_URL_FORM
    "^https://${_brenik_host}/v1/products/launcher/${_brenik_hex40}/mac-os\\.json$")
set(BRENIK_HELP_URL_FORM "^https://${_brenik_host}(/[A-Za-z0-9._~/%?=&+#-]*)?$")
set(BRENIK_REPORT_HOST_FORM "^${_brenik_host}$")
set(BRENIK_REPORT_PROJECT_ID_FORM "^${_brenik_d7}$")
set(BRENIK_REPORT_KEY_FORM "^${_brenik_hex32}$")
# Absolute, and free of quotes and backslashes (it stands in a C++ literal).
set(BRENIK_CA_BUNDLE_FORM "^/[^\"\\\\]*$")

# Stops the configuration when `value` does not have the form of `name`.
function(_brenik_require_form name value description)
  if(NOT value MATCHES "${${name}_FORM}")
    message(FATAL_ERROR "${name} must be ${description}; it is \"${value}\"")
  endif()
endfunction()

# Sets BRENIK_RESOLVED_BUILD_TIME and BRENIK_RESOLVED_COMMIT_HASH in the
# caller's scope (the cache values, or what an empty one stands for) and
# checks every value's form.
function(brenik_resolve_bootstrap_config)
  set(build_time "${BRENIK_BUILD_TIME}")
  if(build_time STREQUAL "")
    string(TIMESTAMP build_time "%Y-%m-%dT%H:%M:%SZ" UTC)
  endif()

  set(commit "${BRENIK_COMMIT_HASH}")
  if(commit STREQUAL "")
    execute_process(COMMAND git rev-parse HEAD
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE git_result ERROR_QUIET)
    if(NOT git_result EQUAL 0)
      string(REPEAT "0" 40 commit)  # not built from a git checkout
    endif()
  endif()

  _brenik_require_form(BRENIK_BOOTSTRAP_VERSION "${BRENIK_BOOTSTRAP_VERSION}" "decimal digits")
  _brenik_require_form(BRENIK_BUILD_TIME "${build_time}"
    "a UTC time of the form YYYY-MM-DDThh:mm:ssZ")
  _brenik_require_form(BRENIK_COMMIT_HASH "${commit}" "40 lower-case hexadecimal digits")
  _brenik_require_form(BRENIK_MANIFEST_URL "${BRENIK_MANIFEST_URL}"
    "an https URL whose path is /v1/products/launcher/<40 lower-case hex digits>/mac-os.json")
  _brenik_require_form(BRENIK_HELP_URL "${BRENIK_HELP_URL}" "an https URL")
  if(NOT BRENIK_REPORT_HOST STREQUAL "")
    _brenik_require_form(BRENIK_REPORT_HOST "${BRENIK_REPORT_HOST}" "a host name, optionally with :port")
  endif()
  if(NOT BRENIK_REPORT_PROJECT_ID STREQUAL "")
    _brenik_require_form(BRENIK_REPORT_PROJECT_ID "${BRENIK_REPORT_PROJECT_ID}" "seven decimal digits")
  endif()
  if(NOT BRENIK_REPORT_KEY STREQUAL "")
    _brenik_require_form(BRENIK_REPORT_KEY "${BRENIK_REPORT_KEY}" "32 lower-case hexadecimal digits")
  endif()

  if(NOT BRENIK_CA_BUNDLE STREQUAL "")
    _brenik_require_form(BRENIK_CA_BUNDLE "${BRENIK_CA_BUNDLE}"
      "an absolute path without quotes or backslashes")
    if(NOT EXISTS "${BRENIK_CA_BUNDLE}" OR IS_DIRECTORY "${BRENIK_CA_BUNDLE}")
      message(FATAL_ERROR "BRENIK_CA_BUNDLE must be an existing file; \"${BRENIK_CA_BUNDLE}\" is not")
    endif()
  endif()

  set(BRENIK_RESOLVED_BUILD_TIME "${build_time}" PARENT_SCOPE)
  set(BRENIK_RESOLVED_COMMIT_HASH "${commit}" PARENT_SCOPE)
endfunction()

# brenik_bootstrap_config_variant(<target> VERSION <n> MANIFEST_URL <url>
#                                 CA_BUNDLE <path>)
#
# An object library holding a build configuration record of its own: the
# values above but for those given, checked against the same forms. It is
# for the programs of a build for another backend in the same tree
# (brenik_add_bootstrap_programs); the CA bundle need not exist yet, as that
# build makes it.
function(brenik_bootstrap_config_variant target)
  cmake_parse_arguments(ARG "" "VERSION;MANIFEST_URL;CA_BUNDLE" "" ${ARGN})
  set(BRENIK_BOOTSTRAP_VERSION "${ARG_VERSION}")
  set(BRENIK_MANIFEST_URL "${ARG_MANIFEST_URL}")
  set(BRENIK_CA_BUNDLE "")
  brenik_resolve_bootstrap_config()
  _brenik_require_form(BRENIK_CA_BUNDLE "${ARG_CA_BUNDLE}"
    "an absolute path without quotes or backslashes")
  set(BRENIK_CA_BUNDLE "${ARG_CA_BUNDLE}")
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/application/BuildConfig.cpp.in ${source} @ONLY)
  add_library(${target} OBJECT ${source})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/application)
endfunction()
