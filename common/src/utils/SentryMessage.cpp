#include "utils/SentryMessage.h"

#include <chrono>
#include <cstdint>
#include <random>
#include <utility>

#include "reflection/Registration.h"

namespace sentry {
namespace details {
namespace {

constexpr std::size_t ID_DIGITS = 32;
// The digit that marks the identity as a random (version 4) one.
constexpr std::size_t VERSION_INDEX = 12;

// One digit from a fresh engine seeded by the random device, so that no
// engine state is shared between threads.
int randomDigit() {
  std::random_device device("/dev/urandom");
  std::minstd_rand engine(static_cast<std::minstd_rand::result_type>(device()));
  std::uniform_int_distribution<int> digit(0, 15);
  return digit(engine);
}

}  // namespace

void SentryMessage::resetAsNewEvent() {
  event_id = generateId();
  culprit.clear();
  message.reset();
  timestamp = secondsSinceEpoch();
}

bool SentryMessage::addBreadCrumb(SentryBreadCrumb&& record) {
  std::vector<SentryBreadCrumb>& values = breadcrumbs["values"];
  values.push_back(std::move(record));
  if (values.size() > MAX_BREADCRUMBS) values.erase(values.begin());
  return true;
}

bool SentryMessage::addTag(const std::string& key, const std::string& value) {
  if (key.empty() || value.empty()) return false;
  tags.push_back({key, value});
  return true;
}

std::string generateId() {
  static const char DIGITS[] = "0123456789abcdef";
  std::string id(ID_DIGITS, '0');
  for (std::size_t i = 0; i < ID_DIGITS; ++i) {
    id[i] = i == VERSION_INDEX ? '4' : DIGITS[randomDigit()];
  }
  return id;
}

long long secondsSinceEpoch() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void registerTypes() {
  reflection::registerType<SentryMessage>();
  reflection::registerType<PostResponseBody>();
}

}  // namespace details
}  // namespace sentry
