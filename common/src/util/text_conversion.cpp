#include "util/text_conversion.h"

#include <utf8.h>

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace brenik {
namespace platform {
namespace {

constexpr uint32_t kReplacementCharacter = 0xFFFD;
constexpr uint32_t kLeadSurrogateMin = 0xD800;
constexpr uint32_t kTrailSurrogateMin = 0xDC00;
// Joins a lead and a trail unit: (lead << 10) + trail + kSurrogateOffset,
// in unsigned 32-bit arithmetic.
constexpr uint32_t kSurrogateOffset = 0x10000u - (kLeadSurrogateMin << 10) - kTrailSurrogateMin;
// The lead unit of a pair is (cp >> 10) + kLeadOffset.
constexpr uint32_t kLeadOffset = kLeadSurrogateMin - (0x10000u >> 10);

bool isLeadSurrogate(uint32_t unit) {
  return unit >= kLeadSurrogateMin && unit < kTrailSurrogateMin;
}

uint32_t codeUnit(wchar_t c) { return static_cast<uint32_t>(c) & 0xFFFFu; }

// Bytes the UTF-8 sequence led by `lead` occupies. A byte that cannot start
// a sequence stands for itself alone.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

void appendUtf16(uint32_t cp, std::wstring& out) {
  if (cp > 0xFFFF) {
    out.push_back(static_cast<wchar_t>(static_cast<uint16_t>((cp >> 10) + kLeadOffset)));
    out.push_back(static_cast<wchar_t>(static_cast<uint16_t>((cp & 0x3FF) + kTrailSurrogateMin)));
  } else {
    out.push_back(static_cast<wchar_t>(cp));
  }
}

}  // namespace

std::string narrow(const std::wstring& w) {
  std::string out;
  out.reserve(w.size());
  auto sink = std::back_inserter(out);
  for (std::size_t i = 0; i < w.size(); ++i) {
    uint32_t cp = codeUnit(w[i]);
    if (isLeadSurrogate(cp)) {
      // The unit after a lead is joined unvalidated; only the end of the
      // text stops the join, so nothing past it is read.
      cp = i + 1 < w.size() ? (cp << 10) + codeUnit(w[++i]) + kSurrogateOffset
                            : kReplacementCharacter;
    }
    sink = utf8::unchecked::append(cp, sink);
  }
  return out;
}

std::wstring widen(const std::string& s) {
  std::wstring out;
  out.reserve(s.size());
  const char* it = s.data();
  const char* const end = it + s.size();
  while (it < end) {
    const std::size_t length = sequenceLength(static_cast<unsigned char>(*it));
    if (static_cast<std::size_t>(end - it) < length) {
      // A sequence cut off by the end of the text: its bytes stand for one
      // unknown character.
      appendUtf16(kReplacementCharacter, out);
      break;
    }
    appendUtf16(utf8::unchecked::next(it), out);
  }
  return out;
}

}  // namespace platform
}  // namespace brenik
