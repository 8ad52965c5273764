// A depth-first, pre-order walk over a folder tree of any file system.

#ifndef BRENIK_FILESYSTEM_RECURSIVE_DIRECTORY_ITERATOR_H_
#define BRENIK_FILESYSTEM_RECURSIVE_DIRECTORY_ITERATOR_H_

#include <deque>
#include <memory>
#include <system_error>
#include <utility>

#include "filesystem/base_directory.h"
#include "filesystem/base_filesystem.h"
#include "filesystem/directory_entry.h"
#include "filesystem/path.h"

namespace brenik {
namespace filesystem {

// Yields every entry below a start folder (never the start folder itself),
// each folder's entries in the order its reader delivers them, a sub-folder's
// contents right after the sub-folder's own entry. Links are never followed:
// an entry is entered only when the folder's listing (base_directory::
// entry_type) or, where the listing does not tell, symlink_status calls it a
// directory, so a link to a folder is yielded like a file. Each entry carries
// what the walk learnt of it (directory_entry::status).
//
//   std::error_code ec;
//   for (recursive_directory_iterator it(fs, start, ec), end; it != end;
//        ++it) {
//     if (ec) break;
//     use(it->entry_path);
//   }
//
// Errors go to the caller's error code, which a failing step sets and which
// must outlive the iterator and its copies; nothing is thrown for I/O.
//   - The start folder cannot be opened: the iterator starts at the end.
//   - A sub-folder cannot be opened: the step that should enter it leaves the
//     iterator on the sub-folder's entry with the error set; the walk is not
//     over (the caller normally stops there).
//   - A reader error or a failed symlink_status (made only for an entry
//     whose kind the listing does not tell): the walk ends at once.
//
// Copies share the walk: advancing one moves them all (single pass). One
// folder reader per level of depth is open at a time. An iterator and its
// copies are used by one thread at a time.
class recursive_directory_iterator {
 public:
  // The stack of open folders: the start folder at the bottom, the folder
  // being read on top. Each element pairs a folder's reader with the
  // folder's current entry.
  struct rdi_todo {
    std::deque<std::pair<std::unique_ptr<base_directory>, directory_entry>>
        stack;
  };

  // The end iterator.
  recursive_directory_iterator() = default;
  // Positions the iterator on the first entry below `start`, or at the end
  // (an empty folder, or an error in `ec`).
  recursive_directory_iterator(base_filesystem& fs, const path& start,
                               std::error_code& ec);

  // One step of the walk; nothing at the end.
  recursive_directory_iterator& operator++();

  // The current entry. Not to be called at the end.
  const directory_entry& operator*() const;
  const directory_entry* operator->() const;

  // Two iterators are equal when they share the same walk; every iterator at
  // the end equals every other one at the end.
  friend bool operator==(const recursive_directory_iterator& a,
                         const recursive_directory_iterator& b) {
    return a.todo == b.todo;
  }
  friend bool operator!=(const recursive_directory_iterator& a,
                         const recursive_directory_iterator& b) {
    return !(a == b);
  }

 private:
  // Opens `folder` and moves to its first entry.
  void enter_directory(const path& folder);
  // One step: into a pending folder, to the next entry, or up and on.
  void advance();
  // Moves to the top folder's next entry; false when there is none (or on
  // an error, which also ends the walk).
  bool advance_within_directory();
  bool top_finished() const;

  base_filesystem* fs = nullptr;
  std::error_code* ec = nullptr;
  std::shared_ptr<rdi_todo> todo;  // null at the end
  path current_directory;          // the folder most recently entered
  bool pending_recursion = false;  // the current entry is a folder to enter
};

}  // namespace filesystem
}  // namespace brenik

#endif  // BRENIK_FILESYSTEM_RECURSIVE_DIRECTORY_ITERATOR_H_
