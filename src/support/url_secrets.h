#pragma once

#include <string>

// Replaces the password of every URL in text that carries one
// ("rtsp://admin:s3cret@cam/stream" -> "rtsp://admin:***@cam/stream"), so that
// status and console lines never show it. Everything else stays as it is: URLs
// without a password, a user name alone, an empty password, and all other text.
std::string MaskUrlPasswords(const std::string& text);
