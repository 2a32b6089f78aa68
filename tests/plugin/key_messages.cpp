/*
 * Pulls facts about one key out of the host simulator's recorded messages. The predicates sort a
 * message by its event name and by one string field of its JSON payload. The list helpers walk a
 * message list in order and keep one payload field from each message they accept. Everything reads
 * fields through PayloadString, so a missing payload, a payload that is not an object, or a field
 * that is not a string gives "" instead of throwing. Summary and WithoutDetails both drop detail
 * messages, so their results line up index for index.
 */
#include "key_messages.h"

#include "plugin/default_images.h"

#include <algorithm>

namespace keys {
namespace {

std::string PayloadString(const HostMessage& message, const char* key) {
  const auto& payload = message.json.value("payload", nlohmann::json());
  // contains is checked before indexing because indexing a const nlohmann::json with an absent key
  // is not allowed; is_string is checked before get so a number or object yields "" rather than a
  // type error.
  if (!payload.is_object() || !payload.contains(key) || !payload[key].is_string()) return {};
  return payload[key].get<std::string>();
}

// The result has one entry per message whose event matches exactly and that keep accepts, in the
// original order, so its length counts those messages even when the field is absent and the entry
// is "".
template <typename Keep>
std::vector<std::string> Collect(const std::vector<HostMessage>& messages, const char* event, const char* key,
                                 Keep keep) {
  std::vector<std::string> out;
  for (const HostMessage& m : messages)
    if (m.Event() == event && keep(m)) out.push_back(PayloadString(m, key));
  return out;
}

}  // namespace

bool IsPreview(const HostMessage& message) {
  if (message.Event() != "sendToPropertyInspector") return false;
  const auto& payload = message.json.value("payload", nlohmann::json());
  // Unlike IsDetail, the preview field must be an object, so a payload carrying "preview" as a
  // string or null is not a preview.
  return payload.is_object() && payload.contains("preview") && payload["preview"].is_object();
}

bool IsDetail(const HostMessage& message) {
  if (message.Event() != "sendToPropertyInspector") return false;
  const auto& payload = message.json.value("payload", nlohmann::json());
  // Only the presence of "detail" counts, whatever its type; a payload that also carries "state"
  // is a detail too, so Summary and WithoutDetails drop it even though StatusLines keeps it.
  return payload.is_object() && payload.contains("detail");
}

std::vector<std::string> StatusLines(const std::vector<HostMessage>& messages) {
  return Collect(messages, "sendToPropertyInspector", "state", [](const HostMessage& m) {
    const auto& payload = m.json.value("payload", nlohmann::json());
    // The filter is on the presence of "state", not its type, so a non-string state still adds an
    // entry, and it adds "".
    return payload.is_object() && payload.contains("state");
  });
}

std::vector<std::string> DetailLines(const std::vector<HostMessage>& messages) {
  return Collect(messages, "sendToPropertyInspector", "detail", IsDetail);
}

std::vector<std::string> Titles(const std::vector<HostMessage>& messages) {
  // Every setTitle is kept, including one without a title, which adds "".
  return Collect(messages, "setTitle", "title", [](const HostMessage&) { return true; });
}

std::vector<std::string> Images(const std::vector<HostMessage>& messages) {
  return Collect(messages, "setImage", "image", [](const HostMessage&) { return true; });
}

// The comparison is exact; asking for "" also matches any sendToPropertyInspector without a string
// state, such as a preview.
bool IsStatus(const HostMessage& message, const std::string& state) {
  return message.Event() == "sendToPropertyInspector" && PayloadString(message, "state") == state;
}

bool IsTitle(const HostMessage& message, const std::string& title) {
  return message.Event() == "setTitle" && PayloadString(message, "title") == title;
}

bool IsImage(const HostMessage& message) { return message.Event() == "setImage"; }

bool IsIdleImage(const HostMessage& message) {
  return IsImage(message) && PayloadString(message, "image") == kIdleImageDataUrl;
}

bool IsErrorImage(const HostMessage& message) {
  return IsImage(message) && PayloadString(message, "image") == kErrorImageDataUrl;
}

// Any setImage whose image field is neither built-in picture counts, including one with no image
// field at all.
bool IsCameraImage(const HostMessage& message) {
  return IsImage(message) && !IsIdleImage(message) && !IsErrorImage(message);
}

std::vector<HostMessage> WithoutDetails(const std::vector<HostMessage>& messages) {
  std::vector<HostMessage> out;
  for (const HostMessage& m : messages)
    if (!IsDetail(m)) out.push_back(m);
  return out;
}

// The order of the checks decides the label: details are dropped first, so any other
// sendToPropertyInspector, a preview included, becomes "status:" plus its state, which may be
// empty; setImage is tested for idle, then error, then camera.
std::vector<std::string> Summary(const std::vector<HostMessage>& messages) {
  std::vector<std::string> out;
  for (const HostMessage& m : messages) {
    if (IsDetail(m)) continue;
    if (m.Event() == "setTitle") out.push_back("title:" + PayloadString(m, "title"));
    else if (m.Event() == "sendToPropertyInspector") out.push_back("status:" + PayloadString(m, "state"));
    else if (IsIdleImage(m)) out.push_back("image:idle");
    else if (IsErrorImage(m)) out.push_back("image:error");
    else if (IsImage(m)) out.push_back("image:camera");
    else out.push_back("other:" + m.text.substr(0, 80));
  }
  return out;
}

// A negative from is clamped to 0 and a from past the end gives -1; for lines {"a","b","a"},
// wanted "a" and from 1, the loop starts at 1 and returns 2.
int IndexOf(const std::vector<std::string>& lines, const std::string& wanted, int from) {
  for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i)
    if (lines[i] == wanted) return i;
  return -1;
}

}  // namespace keys
