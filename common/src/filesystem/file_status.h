// What a status query tells about a path: its kind, whether its owner may
// execute it and, where the file system tells it along, when it was last
// modified, who owns it and its permission bits.

#ifndef BRENIK_FILESYSTEM_FILE_STATUS_H_
#define BRENIK_FILESYSTEM_FILE_STATUS_H_

#include <chrono>
#include <cstdint>
#include <optional>

namespace brenik {
namespace filesystem {

// The kind of a file. There is deliberately no kind with the value 8.
enum class file_type : std::uint8_t {
  none = 0,  // no status; treated like not_found by the algorithms
  regular = 1,
  directory = 2,
  symlink = 3,  // only symlink_status reports it; status describes the target
  block = 4,
  character = 5,
  fifo = 6,
  socket = 7,
  unknown = 9,      // any other kind, or a status query that failed
  not_found = 255,  // the path does not exist; not an error
};

// The permission word of a status. Only the owner's execute bit is carried.
enum class perms : std::uint32_t {
  none = 0,        // the owner may not execute the file
  owner_exec = 1,  // the owner may execute the file
  unknown = 0xFFFF,  // the status could not be read or the path is absent
};

// Modification times: microseconds since 1970-01-01 UTC.
using file_time = std::chrono::time_point<std::chrono::system_clock,
                                          std::chrono::microseconds>;

struct file_status {
  file_type type = file_type::none;
  perms permissions = perms::unknown;
  // The time last_write_time would report for the same path (for status,
  // of the link's target), when the query learnt it at no extra cost; empty
  // when the file system does not tell it with a status, when the query
  // failed and when the path is absent. Callers that need the time fall
  // back to last_write_time when it is empty.
  std::optional<file_time> modified = std::nullopt;
  // The owner's user id and the permission bits (the twelve low bits of the
  // mode: set-user-id, set-group-id, sticky and the three rwx triples),
  // empty in the same cases as `modified`. Safety checks on who could change
  // a path read them; a file system that cannot tell them makes those checks
  // refuse rather than guess.
  std::optional<std::uint32_t> owner = std::nullopt;
  std::optional<std::uint32_t> mode = std::nullopt;
};

// Two statuses are equal when they name the same kind and permission word:
// the time is a by-product of the query, not part of what a status says.
inline bool operator==(const file_status& a, const file_status& b) {
  return a.type == b.type && a.permissions == b.permissions;
}
inline bool operator!=(const file_status& a, const file_status& b) {
  return !(a == b);
}

}  // namespace filesystem
}  // namespace brenik

#endif  // BRENIK_FILESYSTEM_FILE_STATUS_H_
