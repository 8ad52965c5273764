#include "filesystem/recursive_directory_iterator.h"

#include <string>

namespace brenik {
namespace filesystem {

recursive_directory_iterator::recursive_directory_iterator(base_filesystem& fs,
                                                           const path& start,
                                                           std::error_code& ec)
    : fs(&fs), ec(&ec), current_directory(start) {
  enter_directory(start);
}

recursive_directory_iterator& recursive_directory_iterator::operator++() {
  if (todo) advance();
  return *this;
}

const directory_entry& recursive_directory_iterator::operator*() const {
  return todo->stack.back().second;
}

const directory_entry* recursive_directory_iterator::operator->() const {
  return &todo->stack.back().second;
}

void recursive_directory_iterator::enter_directory(const path& folder) {
  std::unique_ptr<base_directory> reader = fs->open_directory(folder, *ec);
  // On failure the iterator stays where it was: on the folder's own entry,
  // or at the end when the start folder could not be opened.
  if (*ec || !reader) return;
  current_directory = folder;
  if (!todo) todo = std::make_shared<rdi_todo>();
  // The placeholder name is replaced by the first step, before any caller
  // sees the entry.
  todo->stack.emplace_back(std::move(reader),
                           directory_entry{fs, current_directory / "NULL"});
  advance();
}

void recursive_directory_iterator::advance() {
  if (pending_recursion) {
    pending_recursion = false;
    const path folder = todo->stack.back().second.entry_path;
    enter_directory(folder);
    return;
  }
  if (advance_within_directory()) return;
  if (*ec) return;  // the walk has ended
  if (!top_finished()) return;
  for (;;) {
    todo->stack.pop_back();  // closes the finished folder
    if (todo->stack.empty()) {
      todo.reset();
      return;
    }
    // The parent's entry still names the folder just finished.
    if (advance_within_directory()) return;
    if (*ec) return;
    if (!top_finished()) return;
  }
}

bool recursive_directory_iterator::advance_within_directory() {
  auto& top = todo->stack.back();
  std::string name;
  const bool produced = top.first->advance(*ec, name);
  // Checked whatever the reader answered: readers leave the code untouched
  // on success, so an error left by a failed step ends the walk here.
  if (*ec) {
    todo.reset();
    return false;
  }
  if (!produced) return false;
  directory_entry& entry = top.second;
  entry.replace_filename(path::fromAbstractPath(name));
  // Where the listing tells the kind, as most file systems do, the walk
  // needs no status query of its own.
  const file_type listed = top.first->entry_type();
  entry.status_queried = listed == file_type::unknown;
  if (entry.status_queried) {
    entry.status = fs->symlink_status(entry.entry_path, *ec);
    if (*ec) {
      todo.reset();
      return false;
    }
  } else {
    entry.status = file_status{listed, perms::unknown};
  }
  if (entry.status.type == file_type::directory) pending_recursion = true;
  return true;
}

bool recursive_directory_iterator::top_finished() const {
  return todo->stack.back().first->finished();
}

}  // namespace filesystem
}  // namespace brenik
