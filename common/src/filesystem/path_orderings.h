// Orderings of paths for sorted containers.
//
// Each is a stateless strict weak ordering under which two paths are
// equivalent exactly when their roots and component lists are equal, so a
// std::set or std::map keyed by any of them holds each path once. Single
// strings are compared as unsigned byte strings, a prefix first.

#ifndef BRENIK_FILESYSTEM_PATH_ORDERINGS_H_
#define BRENIK_FILESYSTEM_PATH_ORDERINGS_H_

#include "filesystem/path.h"

namespace brenik {
namespace filesystem {

// The order of large path collections, such as every file of an installed
// tree. It is not alphabetical: fewer components first; with equal counts
// the components decide from the last to the first, and the roots only
// when all components are equal. Paths of one tree usually differ in their
// last component, so most comparisons end after one string. Allocates
// nothing.
struct fast_path_compare {
  bool operator()(const path& a, const path& b) const noexcept;
};

// More components first, so that a folder comes after everything below it
// (the order in which folders can be removed); equal counts by
// path::compare.
struct longest_path_first {
  bool operator()(const path& a, const path& b) const noexcept;
};

// Fewer components first, so that a folder comes before everything below it
// (the order in which folders can be created); equal counts by
// path::compare.
struct shortest_path_first {
  bool operator()(const path& a, const path& b) const noexcept;
};

}  // namespace filesystem
}  // namespace brenik

#endif  // BRENIK_FILESYSTEM_PATH_ORDERINGS_H_
