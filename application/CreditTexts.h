// The credit texts compiled into the executable, each a NUL-terminated line
// of JSON of the form {"libraries": [{"name", "version", "url", "license"},
// ...]}.

#ifndef BRENIK_APPLICATION_CREDITTEXTS_H_
#define BRENIK_APPLICATION_CREDITTEXTS_H_

// Every component the bootstrap credits, in display order.
extern const char COMMON_LICENSES[];
// The components that come with the network library (zlib and libcurl);
// repeats entries of COMMON_LICENSES, which the merge drops.
extern const char CURL_LICENSES[];

#endif  // BRENIK_APPLICATION_CREDITTEXTS_H_
