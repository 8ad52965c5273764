#include "ferrow/LinkWalk.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ferrow {
namespace {

using brenik::filesystem::path;

// A place in the component folder during a walk: a folder of the tree of
// link paths, and below it `below` more components that no link lies in or
// under (their names no longer matter: no later step can meet a link there
// without climbing back into the tree first).
struct Position {
  std::size_t node = 0;
  std::size_t below = 0;
};

// The folders and links that the link paths spell out, each resolved link
// remembered with where it leads and the length of the chain it took.
class LinkWalk {
 public:
  explicit LinkWalk(const link_map& links) {
    nodes_.emplace_back();
    for (const auto& link : links) nodes_[insert(link.first)].link = &link;
  }

  // Walks the target of `link` from the link's own folder without following
  // its last step. Not to be called again once it returned false: the
  // resolutions it left unfinished would read as loops.
  bool staysInside(const link_map::value_type& link) {
    Position at{nodes_[find(link.first)].parent, 0};
    int height = 0;
    return walk(link.second, false, 0, at, height);
  }

 private:
  enum class State { Unresolved, Resolving, Resolved };

  struct Node {
    std::size_t parent = 0;
    std::map<std::string_view, std::size_t> children;
    const link_map::value_type* link = nullptr;
    State state = State::Unresolved;
    Position leadsTo;
    // 1 + the longest chain the link's own walk resolved.
    int height = 0;
  };

  std::size_t insert(const path& p) {
    std::size_t node = 0;
    for (const std::string& component : p.components) {
      const auto [child, added] = nodes_[node].children.try_emplace(component, nodes_.size());
      const std::size_t next = child->second;
      if (added) {
        nodes_.emplace_back();
        nodes_.back().parent = node;
      }
      node = next;
    }
    return node;
  }

  std::size_t find(const path& p) const {
    std::size_t node = 0;
    for (const std::string& component : p.components) node = nodes_[node].children.at(component);
    return node;
  }

  bool up(Position& at) const {
    if (at.below > 0) {
      --at.below;
      return true;
    }
    if (at.node == 0) return false;
    at.node = nodes_[at.node].parent;
    return true;
  }

  void down(Position& at, const std::string& step) const {
    if (at.below > 0) {
      ++at.below;
      return;
    }
    const auto& children = nodes_[at.node].children;
    const auto child = children.find(step);
    if (child == children.end()) {
      at.below = 1;
    } else {
      at.node = child->second;
    }
  }

  // Follows `target` from `at` at link depth `depth` (the number of links
  // being resolved around this walk), replacing each step that is a link by
  // where it leads (the last step only when `throughLast`). `height` grows
  // to the longest chain met.
  bool walk(const path& target, bool throughLast, int depth, Position& at, int& height) {
    if (!target.root.empty()) return false;
    const std::size_t steps = target.components.size();
    for (std::size_t i = 0; i < steps; ++i) {
      const std::string& step = target.components[i];
      if (step == ".") continue;
      if (step == "..") {
        if (!up(at)) return false;
        continue;
      }
      down(at, step);
      if (at.below > 0 || nodes_[at.node].link == nullptr) continue;
      if (i + 1 == steps && !throughLast) continue;
      Node& link = nodes_[at.node];
      if (!resolve(link, depth + 1)) return false;
      if (depth + link.height > MAX_LINK_DEPTH) return false;
      height = std::max(height, link.height);
      at = link.leadsTo;
    }
    return true;
  }

  // Where `link` leads, worked out once, by a walk at link depth `depth`.
  bool resolve(Node& link, int depth) {
    if (link.state == State::Resolved) return true;
    // Met again while its own walk is under way: the walk never ends.
    if (link.state == State::Resolving) return false;
    if (depth > MAX_LINK_DEPTH) return false;
    link.state = State::Resolving;
    Position at{link.parent, 0};
    int longest = 0;
    if (!walk(link.link->second, true, depth, at, longest)) return false;
    link.leadsTo = at;
    link.height = longest + 1;
    link.state = State::Resolved;
    return true;
  }

  // Built once by the constructor, so references to nodes stay valid.
  std::vector<Node> nodes_;
};

}  // namespace

const link_map::value_type* firstLinkLeavingTheFolder(const link_map& links) {
  LinkWalk walk(links);
  for (const auto& link : links) {
    if (!walk.staysInside(link)) return &link;
  }
  return nullptr;
}

}  // namespace ferrow
