#include "filesystem/base_filesystem.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "filesystem/file_status.h"

namespace brenik {
namespace filesystem {
namespace {

std::error_code errnoCode(std::errc e) { return std::make_error_code(e); }

// The root of `p` alone, without components.
path rootOf(const path& p) {
  return path(p.components.end(), p.components.end(), p.root);
}

// Whether `prefix` has the same root as `p` and its components are p's
// leading components.
bool isPrefixOf(const path& prefix, const path& p) {
  return prefix.root == p.root &&
         prefix.components.size() <= p.components.size() &&
         std::equal(prefix.components.begin(), prefix.components.end(),
                    p.components.begin());
}

// Outcome of one resolution pass over a base.
enum class Pass { Done, Failed, MetLink };

// Walks `base` from its root, applying "." and ".." to the resolved result.
// On the first symbolic link it stores in `base` the path that replaces it
// (the link's text in place of the link, then what followed it) and returns
// MetLink; without one it leaves the resolved path in `result`.
Pass resolveOnce(const base_filesystem& fs, path& base, path& result,
                 std::error_code& ec) {
  result = rootOf(base);
  for (std::size_t i = 0; i < base.components.size(); ++i) {
    const std::string& c = base.components[i];
    if (c == ".") continue;
    if (c == "..") {
      if (!result.components.empty()) result.components.pop_back();
      continue;
    }
    result /= c;
    std::error_code scratch;
    const file_status status = fs.symlink_status(result, scratch);
    if (scratch) {
      ec = scratch;
      return Pass::Failed;
    }
    if (status.type != file_type::symlink) continue;

    const path target = fs.read_symlink(result, ec);
    if (ec) return Pass::Failed;
    if (!result.components.empty()) result.components.pop_back();
    path next = target.root.empty() ? result / target : target;
    for (std::size_t j = i + 1; j < base.components.size(); ++j) {
      next /= base.components[j];
    }
    base = std::move(next);
    return Pass::MetLink;
  }
  return Pass::Done;
}

}  // namespace

path base_filesystem::canonical(const path& p, std::error_code& ec) const {
  const base_filesystem& fs = *this;
  fs.getcwd(ec);
  if (ec) return path();
  path base = p.root.empty() ? fs.absolute_path(p, ec) : p;
  if (ec) return path();

  // Step 1: the whole path must exist; this also rejects most link cycles.
  std::error_code scratch;
  const file_status status = fs.status(base, scratch);
  if (status.type == file_type::not_found) {
    ec = errnoCode(std::errc::no_such_file_or_directory);
    return path();
  }
  if (scratch) {
    ec = scratch;
    return path();
  }

  // Step 2: every link met restarts the walk from the root of the rewritten
  // base, so the prefix before the link is checked again.
  path result;
  for (std::size_t restarts = 0;; ++restarts) {
    switch (resolveOnce(fs, base, result, ec)) {
      case Pass::Done:
        ec.clear();
        return result;
      case Pass::Failed:
        return path();
      case Pass::MetLink:
        if (restarts == MAX_LINK_RESTARTS) {
          ec = errnoCode(std::errc::too_many_symbolic_link_levels);
          return path();
        }
        break;
    }
  }
}

path base_filesystem::weakly_canonical(const path& p, std::error_code& ec) const {
  const base_filesystem& fs = *this;
  path head = p;
  std::vector<std::string> tail;  // missing components, last one first
  while (!head.components.empty()) {
    std::error_code scratch;
    const file_status status = fs.status(head, scratch);
    if (status.type == file_type::not_found) {
      tail.push_back(std::move(head.components.back()));
      head.components.pop_back();
      continue;
    }
    // A failed query. A kind the file system cannot name, reported without
    // an error, is still something that exists.
    if (status.type == file_type::unknown && scratch) {
      ec = scratch;
      return path();
    }
    break;
  }
  if (head.components.empty()) {
    ec.clear();
    return p.lexically_normal();
  }

  path tailPath;
  bool tailHasDots = false;
  for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
    tailHasDots = tailHasDots || *it == "." || *it == "..";
    tailPath /= *it;
  }
  std::error_code scratch;
  head = fs.canonical(head, scratch);
  if (scratch) {
    ec = scratch;
    return path();
  }
  ec.clear();
  if (tailPath.components.empty()) return head;
  return tailHasDots ? (head / tailPath).lexically_normal() : head / tailPath;
}

path base_filesystem::relative(const path& p, const path& base, std::error_code& ec) const {
  const base_filesystem& fs = *this;
  ec.clear();
  const path to = fs.weakly_canonical(p, ec);
  if (ec) return p;
  const path from = fs.weakly_canonical(base, ec);
  if (ec) return p;
  if (to.root != from.root) {
    ec = errnoCode(std::errc::no_such_file_or_directory);
    return p;
  }

  const auto common = std::mismatch(to.components.begin(), to.components.end(),
                                    from.components.begin(),
                                    from.components.end());
  std::string up;
  for (auto it = common.second; it != from.components.end(); ++it) up += "../";
  path result = path::fromUnixyPath(up);
  for (auto it = common.first; it != to.components.end(); ++it) result /= *it;
  return result;
}

bool base_filesystem::is_in_subtree(const path& folder, const path& p, std::error_code& ec) const {
  const base_filesystem& fs = *this;
  const path tree = fs.weakly_canonical(folder, ec);
  if (ec) return false;
  const path candidate = fs.weakly_canonical(p, ec);
  if (ec) return false;
  return isPrefixOf(tree, candidate);
}

path base_filesystem::absolute_path(const path& p, const path& base, std::error_code& ec) const {
  const base_filesystem& fs = *this;
  if (!p.root.empty()) return p;
  const path anchor = fs.absolute_path(base, ec);
  if (ec) return path() / p;
  return anchor / p;
}

}  // namespace filesystem
}  // namespace brenik
