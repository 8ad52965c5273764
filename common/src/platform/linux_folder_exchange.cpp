/*
 * Swaps two paths with a single renameat2 call, so the kernel makes the whole exchange or none of
 * it.
 */
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/folder_exchange.h"

namespace brenik {
namespace platform {

bool exchangeFolders(const filesystem::path& first, const filesystem::path& second,
                     std::error_code& ec) {
  const std::string from = first.toUnixyPath();
  const std::string to = second.toUnixyPath();
  // AT_FDCWD makes a relative path start at the current working directory.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) {
    ec = std::error_code(errno, std::generic_category());
    return false;
  }
  ec.clear();
  return true;
}

}  // namespace platform
}  // namespace brenik
