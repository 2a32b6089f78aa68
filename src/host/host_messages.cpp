/*
 * Builds the JSON messages sent to the host and turns each incoming host message into one call on
 * the plugin. Most builders return a JSON tree that SerializeMessage turns into compact text.
 * SetImageText and SetFeedbackCanvasText write the final text directly instead, and must produce
 * exactly what SerializeMessage would give for the same tree. They copy plain strings straight in
 * and leave any string that needs escaping to the library. DispatchHostMessage checks nesting
 * depth with NestedDeeperThan before parsing, then chooses a handler by the "event" field.
 */
#include "host/host_messages.h"

#include "host/json_fields.h"

#include <algorithm>

namespace {

// The host shows whatever "target" selects; 0 means both hardware and software keys.
constexpr int kTargetAll = 0;

// False for an empty image, so no bare prefix is ever sent, and false when the text already starts
// with the prefix, so it is never doubled.
bool NeedsPrefix(const std::string& image) {
  return !image.empty() && image.compare(0, kImagePrefixLength, kImagePrefix) != 0;
}

// Text that JSON carries as it is: printable ASCII but the quote and the backslash.
// Base64 and the usual contexts are such text.
bool VerbatimInJson(const std::string& text) {
  // char may be signed, so any byte of 0x80 or above fails the first test; all non-ASCII text
  // therefore goes through the library.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
}

// Anything else is left to the library, so that escapes and replaced bad
// UTF-8 stay exactly its own.
void AppendJsonString(std::string& out, const std::string& text) {
  if (VerbatimInJson(text)) {
    // Only safe because VerbatimInJson has shown that no character of text needs an escape.
    out.append(1, '"').append(text).append(1, '"');
  } else {
    // Serialising a lone string gives its quoted, escaped form, the same text the library writes
    // inside a full message.
    out.append(SerializeMessage(nlohmann::json(text)));
  }
}

}  // namespace

std::string SerializeMessage(const nlohmann::json& message) {
  // Replacing bad UTF-8 instead of throwing: a throw on a worker thread would end the process.
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json RegistrationMessage(const std::string& registerEvent, const std::string& pluginUUID) {
  nlohmann::json message;
  message["event"] = registerEvent;
  message["uuid"] = pluginUUID;
  return message;
}

nlohmann::json SetTitleMessage(const std::string& title, const std::string& context) {
  nlohmann::json message;
  message["event"] = "setTitle";
  message["context"] = context;
  message["payload"]["title"] = title;
  message["payload"]["target"] = kTargetAll;
  return message;
}

nlohmann::json ShowAlertMessage(const std::string& context) {
  nlohmann::json message;
  message["event"] = "showAlert";
  message["context"] = context;
  return message;
}

nlohmann::json SendToPropertyInspectorMessage(const std::string& action, const std::string& context,
                                              const nlohmann::json& payload) {
  nlohmann::json message;
  message["action"] = action;
  message["event"] = "sendToPropertyInspector";
  message["context"] = context;
  message["payload"] = payload;
  return message;
}

std::string WithImagePrefix(const std::string& image) {
  if (!NeedsPrefix(image)) {
    return image;
  }
  // Example: "abc" becomes "data:image/png;base64,abc", while "data:image/png;base64,abc" is
  // returned unchanged.
  return kImagePrefix + image;
}

std::string SetImageText(const std::string& image, const std::string& context) {
  // Keys in nlohmann's sorted order, compact, as SerializeMessage writes them.
  static constexpr char kBeforeContext[] = R"({"context":)";
  // The sorted key order is context, event, payload, and inside payload image, then target; the
  // literal pieces must keep this order to match SerializeMessage.
  static constexpr char kBeforeImage[] = R"(,"event":"setImage","payload":{"image":)";
  static constexpr char kEnd[] = R"(,"target":)";
  std::string text;
  // The extra 8 bytes cover the quotes around both strings, the digits of the target and the two
  // closing braces.
  text.reserve(sizeof kBeforeContext + context.size() + sizeof kBeforeImage + kImagePrefixLength + image.size() +
               sizeof kEnd + 8);
  text.append(kBeforeContext);
  AppendJsonString(text, context);
  text.append(kBeforeImage);
  if (VerbatimInJson(image)) {
    // The prefix written just ahead of the image: no prefixed copy of it is made.
    text.append(1, '"').append(NeedsPrefix(image) ? kImagePrefix : "").append(image).append(1, '"');
  } else {
    // A string that needs escaping gets a prefixed copy so the library escapes prefix and image as
    // one string.
    AppendJsonString(text, WithImagePrefix(image));
  }
  // The closing braces end first the payload object and then the message.
  text.append(kEnd).append(std::to_string(kTargetAll)).append("}}");
  return text;
}

nlohmann::json SetSettingsMessage(const nlohmann::json& settings, const std::string& context) {
  nlohmann::json message;
  message["event"] = "setSettings";
  message["context"] = context;
  // A settings value that is not an object is sent as {}, so the payload is always an object.
  message["payload"] = settings.is_object() ? settings : nlohmann::json::object();
  return message;
}

nlohmann::json SetFeedbackMessage(const nlohmann::json& items, const std::string& context) {
  nlohmann::json message;
  message["event"] = "setFeedback";
  message["context"] = context;
  message["payload"] = items.is_object() ? items : nlohmann::json::object();
  return message;
}

std::string SetFeedbackCanvasText(const std::string& base64Jpeg, const std::string& context) {
  // Keys in nlohmann's sorted order, compact, as SerializeMessage writes them.
  static constexpr char kBeforeContext[] = R"({"context":)";
  static constexpr char kBeforeImage[] = R"(,"event":"setFeedback","payload":{")";
  std::string text;
  text.reserve(sizeof kBeforeContext + context.size() + sizeof kBeforeImage + sizeof kCanvasItem +
               sizeof kJpegPrefix + base64Jpeg.size() + 8);
  text.append(kBeforeContext);
  AppendJsonString(text, context);
  // The payload is {"full-canvas":"data:image/jpeg;base64,..."}, which sets only the canvas item
  // of the dial's layout.
  text.append(kBeforeImage).append(kCanvasItem).append("\":");
  if (VerbatimInJson(base64Jpeg)) {
    // Unlike SetImageText, the JPEG prefix is always added, even when the text already has one.
    text.append(1, '"').append(kJpegPrefix).append(base64Jpeg).append(1, '"');
  } else {
    AppendJsonString(text, kJpegPrefix + base64Jpeg);
  }
  text.append("}}");
  return text;
}

void DispatchHostMessage(const std::string& text, ESDBasePlugin& plugin) {
  if (NestedDeeperThan(text, kMaxJsonDepth)) {
    return;
  }
  // Malformed text throws here, before any field is read.
  const nlohmann::json message = nlohmann::json::parse(text);

  // A missing field, or one that is not a string, reads as empty, so a message without "event"
  // matches no branch.
  const std::string event = GetStringField(message, "event", "");
  const std::string context = GetStringField(message, "context", "");
  const std::string action = GetStringField(message, "action", "");
  const std::string device = GetStringField(message, "device", "");
  nlohmann::json payload;
  // When "payload" is absent or is not an object, payload stays null rather than becoming an empty
  // object.
  GetObjectField(message, "payload", payload);

  if (event == "keyDown") {
    plugin.OnKeyDown(action, context, payload, device);
  } else if (event == "keyUp") {
    plugin.OnKeyUp(action, context, payload, device);
  } else if (event == "dialRotate") {
    plugin.OnDialRotate(action, context, payload, device);
  } else if (event == "dialDown") {
    plugin.OnDialDown(action, context, payload, device);
  } else if (event == "dialUp") {
    plugin.OnDialUp(action, context, payload, device);
  } else if (event == "touchTap") {
    plugin.OnTouchTap(action, context, payload, device);
  } else if (event == "willAppear") {
    plugin.OnWillAppear(action, context, payload, device);
  } else if (event == "willDisappear") {
    plugin.OnWillDisappear(action, context, payload, device);
  } else if (event == "deviceDidConnect") {
    // deviceInfo comes from a top-level field of the message, not from payload.
    nlohmann::json deviceInfo;
    GetObjectField(message, "deviceInfo", deviceInfo);
    plugin.OnDeviceDidConnect(device, deviceInfo);
  } else if (event == "deviceDidDisconnect") {
    // Events not listed below, and unknown ones, are ignored.
    plugin.OnDeviceDidDisconnect(device);
  } else if (event == "sendToPlugin") {
    plugin.OnSendToPlugin(action, context, payload, device);
  } else if (event == "propertyInspectorDidAppear") {
    plugin.OnPropertyInspectorDidAppear(action, context, device);
  } else if (event == "propertyInspectorDidDisappear") {
    plugin.OnPropertyInspectorDidDisappear(action, context, device);
  }
}
