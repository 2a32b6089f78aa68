#pragma once

// The JSON of every message between keycam and the host, in both directions.

#include "host/ESDBasePlugin.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

// Heads every key image, JPEG camera pictures included: the host expects this text.
inline constexpr char kImagePrefix[] = "data:image/png;base64,";
inline constexpr std::size_t kImagePrefixLength = sizeof(kImagePrefix) - 1;  // 22

// A dial draws on the host's built-in layout "$A0": a picture over the whole
// of its part of the touch strip, and a title over it.
inline constexpr char kCanvasItem[] = "full-canvas";
inline constexpr char kTitleItem[] = "title";
// Heads a camera picture on a dial's canvas.
inline constexpr char kJpegPrefix[] = "data:image/jpeg;base64,";

// Compact, keys sorted, non-ASCII kept as UTF-8.
std::string SerializeMessage(const nlohmann::json& message);

nlohmann::json RegistrationMessage(const std::string& registerEvent, const std::string& pluginUUID);
nlohmann::json SetTitleMessage(const std::string& title, const std::string& context);
// The host's brief warning sign on the key.
nlohmann::json ShowAlertMessage(const std::string& context);
nlohmann::json SendToPropertyInspectorMessage(const std::string& action, const std::string& context,
                                              const nlohmann::json& payload);

// The image text unchanged when empty or already prefixed, otherwise prefixed.
std::string WithImagePrefix(const std::string& image);

// The serialised "setImage" of image (with WithImagePrefix's prefix), byte for
// byte what SerializeMessage gives for the same message. Written straight
// from the texts: a camera picture is several kilobytes of base64 on every
// frame, and a JSON tree of it would copy it twice more.
std::string SetImageText(const std::string& image, const std::string& context);

// The key's whole settings object; the host replaces what it had.
nlohmann::json SetSettingsMessage(const nlohmann::json& settings, const std::string& context);
// "setFeedback" of a dial: items maps layout items to their new values; the
// host keeps the items it leaves out.
nlohmann::json SetFeedbackMessage(const nlohmann::json& items, const std::string& context);
// The serialised "setFeedback" of a camera picture (base64 JPEG) on the dial's
// whole canvas, byte for byte what SerializeMessage gives for the same
// message, written straight from the texts as SetImageText is.
std::string SetFeedbackCanvasText(const std::string& base64Jpeg, const std::string& context);

// Parses one host message and calls at most one handler of plugin. Text that
// nests deeper than kMaxJsonDepth is dropped unparsed. Throws on malformed
// text; exceptions from the handler pass through.
void DispatchHostMessage(const std::string& text, ESDBasePlugin& plugin);
