/* A stand-in for the launcher core, built into several test bundles.
 *
 * Compile definitions choose what a build exports and answers:
 *   TEST_CORE_ABI_VERSION=n          what GetABIVersion answers (default 1)
 *   TEST_CORE_WITHOUT_ABI_VERSION    no GetABIVersion
 *   TEST_CORE_WITHOUT_RUN_LAUNCHER   no RunLauncher
 *   TEST_CORE_WITHOUT_VERSION_INFO   no SetBootstrapVersionInfo
 *   TEST_CORE_WITHOUT_LAUNCHER_TYPE  no SetLauncherType
 *   TEST_CORE_WITHOUT_OPTIONAL       none of the optional exports
 *   TEST_CORE_REFUSED_TYPE="name"    SetLauncherType answers false for it
 *   TEST_CORE_GREETING="text"        RunLauncher prints the text and the
 *                                    bootstrap version it was given on
 *                                    standard output, as a user would see
 *
 * Every build records each call when the environment names a record file
 * (BRENIK_TEST_CORE_RECORD): one line per call, the export's name followed
 * by its arguments, each after a tab. In arguments a backslash, tab or line
 * end is written as \\, \t or \n, and a null string as \N. RunLauncher
 * answers the number in BRENIK_TEST_CORE_RESULT (0 without it).
 *
 * When the environment names a time file (BRENIK_TEST_CORE_TIME_RECORD),
 * RunLauncher also appends the CLOCK_MONOTONIC time at which it was entered,
 * in nanoseconds, one line per call: a benchmark measures the start against
 * it. The record file stays as it is, so that what a test expects of it does
 * not depend on the time. */

#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#ifndef TEST_CORE_ABI_VERSION
#define TEST_CORE_ABI_VERSION 1
#endif

#define TEST_CORE_EXPORT __attribute__((visibility("default")))

static void writeEscaped(FILE* out, const char* text) {
  if (text == NULL) {
    fputs("\\N", out);
    return;
  }
  for (; *text != '\0'; ++text) {
    switch (*text) {
      case '\\': fputs("\\\\", out); break;
      case '\t': fputs("\\t", out); break;
      case '\n': fputs("\\n", out); break;
      default: fputc(*text, out);
    }
  }
}

/* Appends one line: `call`, then the `count` texts of `args`. */
static void record(const char* call, int count, const char* const* args) {
  const char* file = getenv("BRENIK_TEST_CORE_RECORD");
  if (file == NULL || *file == '\0') return;
  FILE* out = fopen(file, "a");
  if (out == NULL) return;
  fputs(call, out);
  for (int i = 0; i < count; ++i) {
    fputc('\t', out);
    writeEscaped(out, args[i]);
  }
  fputc('\n', out);
  fclose(out);
}

#ifdef TEST_CORE_GREETING
static char greetedVersion[64] = "unknown";
#endif

#ifndef TEST_CORE_WITHOUT_ABI_VERSION
TEST_CORE_EXPORT int GetABIVersion(void) {
  record("GetABIVersion", 0, NULL);
  return TEST_CORE_ABI_VERSION;
}
#endif

#ifndef TEST_CORE_WITHOUT_RUN_LAUNCHER
/* Appends the monotonic time now to the time file, when one is named. */
static void recordTime(void) {
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return;
  const char* file = getenv("BRENIK_TEST_CORE_TIME_RECORD");
  if (file == NULL || *file == '\0') return;
  FILE* out = fopen(file, "a");
  if (out == NULL) return;
  fprintf(out, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  fclose(out);
}

TEST_CORE_EXPORT int RunLauncher(const char* gameDataDir, const char* javaExecutable,
                                 const char* lockDir, int argc, char** argv) {
  recordTime();
  enum { kMaxArgs = 64 };
  const char* args[4 + kMaxArgs];
  char count[16];
  snprintf(count, sizeof count, "%d", argc);
  args[0] = gameDataDir;
  args[1] = javaExecutable;
  args[2] = lockDir;
  args[3] = count;
  int recorded = 4;
  for (int i = 0; i < argc && i < kMaxArgs; ++i) args[recorded++] = argv[i];
  record("RunLauncher", recorded, args);
#ifdef TEST_CORE_GREETING
  printf("%s (bootstrap version %s)\n", TEST_CORE_GREETING, greetedVersion);
  fflush(stdout);
#endif
  const char* result = getenv("BRENIK_TEST_CORE_RESULT");
  return result == NULL ? 0 : atoi(result);
}
#endif

#ifndef TEST_CORE_WITHOUT_VERSION_INFO
TEST_CORE_EXPORT void SetBootstrapVersionInfo(const char* version, const char* commitHash,
                                              const char* buildTime) {
  const char* args[] = {version, commitHash, buildTime};
  record("SetBootstrapVersionInfo", 3, args);
#ifdef TEST_CORE_GREETING
  if (version != NULL) snprintf(greetedVersion, sizeof greetedVersion, "%s", version);
#endif
}
#endif

#ifndef TEST_CORE_WITHOUT_OPTIONAL

TEST_CORE_EXPORT void SetBootstrapLicenseInfo(const char* json) {
  record("SetBootstrapLicenseInfo", 1, &json);
}

/* The handle is the bootstrap's log system; only its address is recorded. */
TEST_CORE_EXPORT void SetLogger(void* handle) {
  char address[32];
  snprintf(address, sizeof address, "%p", handle);
  const char* text = address;
  record("SetLogger", 1, &text);
}

#ifndef TEST_CORE_WITHOUT_LAUNCHER_TYPE
TEST_CORE_EXPORT bool SetLauncherType(const char* type) {
  record("SetLauncherType", 1, &type);
#ifdef TEST_CORE_REFUSED_TYPE
  if (type != NULL && strcmp(type, TEST_CORE_REFUSED_TYPE) == 0) return false;
#endif
  return true;
}
#endif

TEST_CORE_EXPORT void SetUpdateManifestURL(const char* url) {
  record("SetUpdateManifestURL", 1, &url);
}

#endif /* TEST_CORE_WITHOUT_OPTIONAL */
