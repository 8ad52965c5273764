#include "filesystem/temporary_file.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>

namespace brenik {
namespace filesystem {

namespace {

// Exclusive creation of a temporary name meets an existing file only by
// rare coincidence; give up after this many tries.
constexpr int kTemporaryAttempts = 100;

constexpr char kDigits[] = "0123456789abcdef";

// Twelve random lower-case hexadecimal digits.
std::string random_suffix() {
  thread_local std::mt19937_64 engine([] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }());
  std::uint64_t bits = engine();
  std::string out(12, '0');
  for (char& c : out) {
    c = kDigits[bits & 0xF];
    bits >>= 4;
  }
  return out;
}

// 32-bit FNV-1a: fixed across builds and platforms, since a name made with
// it must be found again by later runs.
std::uint32_t name_hash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

std::string hex8(std::uint32_t value) {
  std::string out(8, '0');
  for (std::size_t i = out.size(); i-- > 0; value >>= 4) out[i] = kDigits[value & 0xF];
  return out;
}

// Creates an entry beside `to` with `create`, under fresh temporary names
// until one is free; a folder that refuses the name's length gets one no
// longer than to's own name. `temporary` names the last name tried.
void create_beside(const path& to, path& temporary, std::error_code& ec,
                   const std::function<void(const path&, std::error_code&)>& create) {
  const std::string name = to.components.empty() ? std::string() : to.components.back();
  std::size_t limit = MAX_NAME_BYTES;
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    const std::string chosen = name_within_limit("", name, ".tmp" + random_suffix(), limit);
    temporary = to;
    if (temporary.components.empty()) {
      temporary.components.push_back(chosen);
    } else {
      temporary.components.back() = chosen;
    }
    ec.clear();
    create(temporary, ec);
    if (ec == std::errc::filename_too_long && limit == MAX_NAME_BYTES &&
        chosen.size() > name.size()) {
      limit = name.size();
      continue;
    }
    if (ec != std::errc::file_exists) break;
  }
}

}  // namespace

std::string name_within_limit(std::string_view head, std::string_view name,
                              std::string_view tail, std::size_t limit) {
  std::string out(head);
  if (head.size() + name.size() + tail.size() <= limit) {
    out += name;
  } else {
    const std::string mark = "~" + hex8(name_hash(name));
    const std::size_t fixed = head.size() + mark.size() + tail.size();
    std::size_t kept = limit > fixed ? std::min(limit - fixed, name.size()) : 0;
    // Back off to the start of the character the cut would split.
    while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
    out.append(name.substr(0, kept));
    out += mark;
  }
  out += tail;
  return out;
}

file_handle open_new_temporary(const base_filesystem& fs, const path& to,
                               path& temporary, std::error_code& ec) {
  file_handle handle;
  create_beside(to, temporary, ec, [&](const path& candidate, std::error_code& error) {
    handle = fs.open_file(candidate, "wbx", error);
  });
  return handle;
}

void discard_temporary(const base_filesystem& fs, const path& temporary) {
  std::error_code scratch;
  const file_status st = fs.symlink_status(temporary, scratch);
  if (scratch || st.type == file_type::not_found || st.type == file_type::none) return;
  fs.remove_impl(temporary, scratch);
}

bool replace_with_symlink(const base_filesystem& fs, const path& link, const path& target,
                          std::error_code& ec) {
  path temporary;
  create_beside(link, temporary, ec, [&](const path& candidate, std::error_code& error) {
    fs.symlink(candidate, target, error);
  });
  if (ec) return false;
  if (fs.rename(temporary, link, ec)) return true;
  discard_temporary(fs, temporary);
  return false;
}

}  // namespace filesystem
}  // namespace brenik
