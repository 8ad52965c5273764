// The most response body one attempt of a request may deliver, counted as
// the handler's write receives it (after libcurl's content decoding), so a
// body that never ends or a compression bomb stops at the limit.

#ifndef BRENIK_NET_BODYLIMIT_H_
#define BRENIK_NET_BODYLIMIT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace brenik {
namespace net {

class BodyLimit {
 public:
  // The size the body was announced with in advance (by a manifest, say):
  // the body is refused as soon as it grows past it.
  static BodyLimit announced(std::uint64_t bytes);
  // A ceiling of the handler's own, for bodies announced by no one.
  static BodyLimit fixed(std::uint64_t bytes);

  // Counts `size` more bytes of the current attempt. False, counting
  // nothing, when they would take the body past the limit; the handler
  // then refuses the bytes, which stops the transfer.
  bool admit(std::size_t size);
  // Starts counting a new attempt from nothing.
  void restart() { received_ = 0; }

  // Why a body was refused, led by `what`, which names the body: "<what>
  // is larger than the N bytes announced for it" or "<what> is larger than
  // the limit of N bytes".
  std::string refusal(const std::string& what) const;

 private:
  BodyLimit(std::uint64_t bytes, bool announced)
      : limit_(bytes), announced_(announced) {}

  std::uint64_t limit_;
  bool announced_;
  std::uint64_t received_ = 0;
};

}  // namespace net
}  // namespace brenik

#endif  // BRENIK_NET_BODYLIMIT_H_
