# Configures the probe project once per case and checks that CMake refuses
# every malformed build setting, naming it, and accepts the well-formed ones.
#   cmake -DMODULE_DIR=... -DPROBE_DIR=... -DWORK_DIR=... -P refusal_test.cmake

string(REPEAT "a" 40 hex40)
string(REPEAT "b" 32 hex32)
set(good_manifest "https://meta.example.invalid/v1/products/launcher/${hex40}/mac-os.json")

# Each case: variable|value. An empty variable means no setting at all.
set(refused
  "BRENIK_BOOTSTRAP_VERSION|"
  "BRENIK_BOOTSTRAP_VERSION|12a"
  "BRENIK_BOOTSTRAP_VERSION|1.2"
  "BRENIK_BOOTSTRAP_VERSION|-1"
  "BRENIK_BUILD_TIME|2024-01-02T03:04:05"
  "BRENIK_BUILD_TIME|2024-01-02 03:04:05Z"
  "BRENIK_BUILD_TIME|2024-01-02T03:04:05z"
  "BRENIK_BUILD_TIME|2024-01-02T03:04:05.000Z"
  "BRENIK_BUILD_TIME|24-01-02T03:04:05Z"
  "BRENIK_COMMIT_HASH|${hex40}a"
  "BRENIK_COMMIT_HASH|aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
  "BRENIK_COMMIT_HASH|AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
  "BRENIK_COMMIT_HASH|gaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
  "BRENIK_MANIFEST_URL|http://meta.example.invalid/v1/products/launcher/${hex40}/mac-os.json"
  "BRENIK_MANIFEST_URL|https://meta.example.invalid/v1/products/launcher/${hex40}/windows.json"
  "BRENIK_MANIFEST_URL|https://meta.example.invalid/v1/products/launcher/${hex40}a/mac-os.json"
  "BRENIK_MANIFEST_URL|https://meta.example.invalid/v1/products/launcher/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA/mac-os.json"
  "BRENIK_MANIFEST_URL|https://meta.example.invalid/x/v1/products/launcher/${hex40}/mac-os.json"
  "BRENIK_MANIFEST_URL|https:///v1/products/launcher/${hex40}/mac-os.json"
  "BRENIK_MANIFEST_URL|${good_manifest}?channel=beta"
  "BRENIK_HELP_URL|http://help.example.invalid/"
  "BRENIK_HELP_URL|https://help.example.invalid/a b"
  "BRENIK_HELP_URL|help.example.invalid"
  "BRENIK_REPORT_HOST|reports example.invalid"
  "BRENIK_REPORT_HOST|https://reports.example.invalid"
  "BRENIK_REPORT_HOST|reports.example.invalid/api"
  "BRENIK_REPORT_PROJECT_ID|123456"
  "BRENIK_REPORT_PROJECT_ID|12345678"
  "BRENIK_REPORT_PROJECT_ID|12345a7"
  "BRENIK_REPORT_KEY|bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
  "BRENIK_REPORT_KEY|${hex32}b"
  "BRENIK_REPORT_KEY|BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"
  "BRENIK_CA_BUNDLE|cmake/BrenikBootstrapConfig.cmake"
  "BRENIK_CA_BUNDLE|${MODULE_DIR}/missing.pem"
  "BRENIK_CA_BUNDLE|${MODULE_DIR}"
  "BRENIK_CA_BUNDLE|${MODULE_DIR}/a\\b.pem"
)

set(accepted
  "|"
  "BRENIK_BOOTSTRAP_VERSION|2048"
  "BRENIK_BUILD_TIME|2024-02-29T23:59:59Z"
  "BRENIK_COMMIT_HASH|0123456789abcdef0123456789abcdef01234567"
  "BRENIK_MANIFEST_URL|https://127.0.0.1:8443/v1/products/launcher/${hex40}/mac-os.json"
  "BRENIK_HELP_URL|https://help.example.invalid/verdane/launcher?lang=en"
  "BRENIK_REPORT_HOST|127.0.0.1:9000"
  "BRENIK_REPORT_PROJECT_ID|1234567"
  "BRENIK_REPORT_KEY|0123456789abcdef0123456789abcdef"
  "BRENIK_CA_BUNDLE|${MODULE_DIR}/BrenikBootstrapConfig.cmake"
)

set(failures "")
set(index 0)

# Configures the probe with `setting` ("variable|value") in a fresh folder;
# sets `result` and `output` in the caller's scope.
macro(configure_with setting)
  math(EXPR index "${index} + 1")
  string(FIND "${setting}" "|" bar)
  string(SUBSTRING "${setting}" 0 ${bar} variable)
  math(EXPR value_start "${bar} + 1")
  string(SUBSTRING "${setting}" ${value_start} -1 value)
  set(build "${WORK_DIR}/case_${index}")
  file(REMOVE_RECURSE "${build}")
  set(define "")
  if(NOT variable STREQUAL "")
    set(define "-D${variable}=${value}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${PROBE_DIR} -B ${build} -DMODULE_DIR=${MODULE_DIR}
      -DBRENIK_COMMIT_HASH=${hex40} ${define}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
endmacro()

foreach(setting IN LISTS refused)
  configure_with("${setting}")
  if(result EQUAL 0)
    string(APPEND failures "accepted ${variable}=\"${value}\"\n")
  elseif(NOT output MATCHES "${variable} must be")
    string(APPEND failures "refused ${variable}=\"${value}\" without naming it:\n${output}\n")
  endif()
endforeach()

foreach(setting IN LISTS accepted)
  configure_with("${setting}")
  if(NOT result EQUAL 0)
    string(APPEND failures "refused ${variable}=\"${value}\":\n${output}\n")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH refused refused_count)
list(LENGTH accepted accepted_count)
message(STATUS "${refused_count} malformed settings refused, ${accepted_count} accepted")
