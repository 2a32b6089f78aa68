#pragma once

#include <nlohmann/json.hpp>

#include <string>

// True, and out = json[key], only when json is an object whose key holds an object.
bool GetObjectField(const nlohmann::json& json, const std::string& key, nlohmann::json& out);

// json[key] when json is an object whose key holds a string; otherwise fallback.
std::string GetStringField(const nlohmann::json& json, const std::string& key, const std::string& fallback);
