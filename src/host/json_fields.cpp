/*
 * Reads typed fields out of parsed JSON with fallbacks, and cheaply measures bracket nesting in
 * raw text so that deeply nested input can be turned away before parsing.
 */
#include "host/json_fields.h"

bool GetObjectField(const nlohmann::json& json, const std::string& key, nlohmann::json& out) {
  if (!json.is_object()) {
    return false;
  }
  const auto found = json.find(key);
  if (found == json.end() || !found->is_object()) {
    return false;
  }
  // The field is copied, so out does not depend on json afterwards.
  out = *found;
  return true;
}

std::string GetStringField(const nlohmann::json& json, const std::string& key, const std::string& fallback) {
  if (!json.is_object()) {
    return fallback;
  }
  const auto found = json.find(key);
  if (found == json.end() || !found->is_string()) {
    return fallback;
  }
  return found->get<std::string>();
}

bool NestedDeeperThan(const std::string& text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skipping the escaped character keeps \" from ending the string.
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Example with limit 1: for "[[1]]" the second '[' brings depth to 2, so the result is true.
      if (++depth > limit) {
        return true;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}
