#pragma once

// Built-in key pictures, stored as complete data URLs.
enum DefaultImageKind : int {
  kErrorImage = 4,  // opening the stream or its decoder failed
  kIdleImage = 5,   // the worker is starting or has stopped on request
};

extern const char* const kErrorImageDataUrl;  // 232 x 232 PNG
extern const char* const kIdleImageDataUrl;   // 250 x 250 PNG
// Their wide forms, for a dial's 200 x 100 part of the touch strip.
extern const char* const kWideErrorImageDataUrl;
extern const char* const kWideIdleImageDataUrl;

// The data URL of a built-in picture, or nullptr for any other kind.
const char* DefaultImageDataUrl(int kind);
// The same for a dial.
const char* DialImageDataUrl(int kind);
