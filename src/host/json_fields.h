#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

// True, and out = json[key], only when json is an object whose key holds an object.
bool GetObjectField(const nlohmann::json& json, const std::string& key, nlohmann::json& out);

// json[key] when json is an object whose key holds a string; otherwise fallback.
std::string GetStringField(const nlohmann::json& json, const std::string& key, const std::string& fallback);

// Copying, comparing and printing a JSON value recurse once per nesting level,
// so text from outside is refused before parsing when it nests deeper than this.
// Real host messages nest a handful of levels.
inline constexpr std::size_t kMaxJsonDepth = 512;

// True when the brackets of text (outside strings) open more than limit levels
// at some point. Cheap and not a validator: the parser still judges the text.
bool NestedDeeperThan(const std::string& text, std::size_t limit);
