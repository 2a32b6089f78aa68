#pragma once

// Keys of the action's settings, as the property inspector sends them.
inline constexpr char kSettingUrl[] = "ipcam_url";
inline constexpr char kSettingZoom[] = "zoom";
inline constexpr char kSettingX[] = "x";
inline constexpr char kSettingY[] = "y";
inline constexpr char kSettingExecFile[] = "exec_file_text";
inline constexpr char kSettingExecParameters[] = "exec_para_text";
inline constexpr char kSettingPicturesPerSecond[] = "pictures_per_second";
inline constexpr char kSettingRefreshSeconds[] = "refresh_seconds";
// "1": the key spans, with the other keys of its device on its camera that
// have it too, one block; anything else, or none: it shows its own window.
inline constexpr char kSettingSpan[] = "span";
inline constexpr char kSettingSpanOn[] = "1";
inline constexpr char kSettingTrigger[] = "trigger";
inline constexpr char kSettingsObject[] = "settings";
// An appearance's "controller": where the action sits, on a key ("Keypad") or a dial.
inline constexpr char kController[] = "controller";
inline constexpr char kControllerDial[] = "Encoder";
