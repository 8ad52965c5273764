// The records that the crash-report client exchanges with the service (the
// Sentry store interface, protocol version 7): the event, which is the JSON
// body of every report, and the service's reply to an accepted report.
//
// The event is written by the reflection JSON writer, so its members come
// out in byte order of their keys: "breadcrumbs" (left out while no
// breadcrumb was ever added), "culprit", "event_id", "message" (left out
// while absent), "platform", "release", "tags" (always, [] when empty),
// "timestamp". "extra" is never filled and so never written.

#ifndef BRENIK_UTILS_SENTRYMESSAGE_H_
#define BRENIK_UTILS_SENTRYMESSAGE_H_

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "reflection/StructField.h"
#include "utils/SentryBreadCrumbRecord.h"

namespace sentry {
namespace details {

// Breadcrumbs an event keeps; older ones are dropped first.
inline constexpr std::size_t MAX_BREADCRUMBS = 300;

// One error event. Breadcrumbs and tags stay from one event to the next;
// resetAsNewEvent changes only identity, time, culprit and message. Not
// synchronised: the client guards its event with a mutex.
struct SentryMessage : reflection::ReflectedStruct {
  using Tags = std::vector<std::vector<std::string>>;
  using BreadCrumbs = std::map<std::string, std::vector<SentryBreadCrumb>>;
  using Extra = std::map<std::string, std::string>;

  // Release name of the reporting program, set once by the client.
  REFLECTION_FIELD(SentryMessage, release, "release", std::string);
  // Never filled: always sent as "".
  REFLECTION_FIELD(SentryMessage, platform, "platform", std::string);
  // 32 lower-case hexadecimal digits, new for each event.
  REFLECTION_FIELD(SentryMessage, event_id, "event_id", std::string);
  // Source location of the statement that made the event.
  REFLECTION_FIELD(SentryMessage, culprit, "culprit", std::string);
  // Seconds since 1970-01-01 UTC.
  REFLECTION_FIELD(SentryMessage, timestamp, "timestamp", long long) = 0;
  REFLECTION_FIELD(SentryMessage, message, "message",
                   std::optional<std::string>);
  // Each tag is [key, value].
  REFLECTION_FIELD(SentryMessage, tags, "tags", Tags);
  // The one key "values" holds the breadcrumbs, oldest first.
  REFLECTION_FIELD(SentryMessage, breadcrumbs, "breadcrumbs", BreadCrumbs);
  // Never filled.
  REFLECTION_FIELD(SentryMessage, extra, "extra", Extra);

  // A new identity (generateId) and the current time in whole seconds; the
  // culprit emptied and the message made absent.
  void resetAsNewEvent();
  // Appends `record` to the list under "values", dropping the oldest record
  // beyond MAX_BREADCRUMBS. Returns true.
  bool addBreadCrumb(SentryBreadCrumb&& record);
  // Appends [key, value]; false, changing nothing, when either is empty.
  bool addTag(const std::string& key, const std::string& value);
};

// The service's reply to an accepted report; read only to check that it is
// well formed.
struct PostResponseBody : reflection::ReflectedStruct {
  // The identity under which the service stored the event.
  REFLECTION_FIELD(PostResponseBody, id, "id", std::string);
};

// 32 lower-case hexadecimal digits, "4" at index 12, each other digit drawn
// from the system's random device.
std::string generateId();

// The wall clock in whole seconds since 1970, truncated.
long long secondsSinceEpoch();

// Registers the descriptions of the event (with everything it holds,
// breadcrumbs included) and of the reply. Safe to call repeatedly and from
// several threads.
void registerTypes();

}  // namespace details
}  // namespace sentry

#endif  // BRENIK_UTILS_SENTRYMESSAGE_H_
