// Loadable bundles: folders that carry code to map into the running process.
//
// A bundle is a folder <name>.<extension> whose code is the executable
// <name>.<extension>/Contents/MacOS/<name>. The operations mirror the shape
// of the system's bundle objects (create, look up a function by name,
// release), so that an implementation over the system's own bundle API can
// take the place of the dynamic-loader one built here without touching the
// callers.

#ifndef BRENIK_PLATFORM_LOADABLE_BUNDLE_H_
#define BRENIK_PLATFORM_LOADABLE_BUNDLE_H_

#include "filesystem/path.h"

namespace brenik {
namespace platform {

// An opened bundle. Owned by whoever opened it until releaseBundle.
struct OpaqueBundle;
using BundleRef = OpaqueBundle*;

// The executable inside the bundle folder `bundle`: the folder joined with
// "Contents", "MacOS" and the folder's name without its extension
// (filesystem::path::stem). The empty path when `bundle` has no components.
// Nothing on disk is looked at.
filesystem::path bundleExecutablePath(const filesystem::path& bundle);

// Opens the bundle folder `bundle` and maps its executable into the process,
// every symbol resolved at once and none made visible to later loads.
// Null when the path does not exist, is not a folder, has no executable at
// bundleExecutablePath(bundle) that is a regular file, or the system cannot
// load that executable. Never throws.
BundleRef createBundle(const filesystem::path& bundle);

// The address of the function or object the bundle's code exports under
// `name`; null when it exports none or when `bundle` is null.
void* bundleFunctionPointer(BundleRef bundle, const char* name);

// Gives up the reference createBundle returned; the code may be unmapped,
// so no pointer obtained from the bundle may be used afterwards. Null is
// accepted and ignored.
void releaseBundle(BundleRef bundle);

}  // namespace platform
}  // namespace brenik

#endif  // BRENIK_PLATFORM_LOADABLE_BUNDLE_H_
