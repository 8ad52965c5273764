// Following the link targets of a release through the release's own links,
// as the disk will once the links are made.

#ifndef BRENIK_FERROW_LINKWALK_H_
#define BRENIK_FERROW_LINKWALK_H_

#include <map>

#include "filesystem/path.h"
#include "filesystem/path_orderings.h"

namespace ferrow {

// Link path (relative, no root) to the link's text (relative, not resolved).
using link_map = std::map<brenik::filesystem::path, brenik::filesystem::path,
                          brenik::filesystem::fast_path_compare>;

// A chain of links the walk may pass through, one link's target leading
// through the next; a longer chain counts as a loop.
inline constexpr int MAX_LINK_DEPTH = 40;

// The first link of `links`, in the map's order, whose target, followed
// from the link's own folder, leaves the component folder, goes round, or
// passes through a chain of more than MAX_LINK_DEPTH links; null when every
// target stays inside. Each step of a target that is a link is replaced by
// where that link leads, except the target's last step: a link to a link is
// judged by the other link's own walk. Each link is resolved at most once,
// so the cost is linear in the number of target steps.
const link_map::value_type* firstLinkLeavingTheFolder(const link_map& links);

}  // namespace ferrow

#endif  // BRENIK_FERROW_LINKWALK_H_
