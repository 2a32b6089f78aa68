#include "plugin/CameraRecord.h"

#include "plugin/settings_keys.h"
#include "support/decimal.h"
#include "video/CallBackTimer.h"
#include "video/key_inbox.h"

#include <algorithm>

namespace {

// get_ref throws type_error for anything but a JSON string, which fails the
// whole event: the host only ever sends these settings as strings.
const std::string& StringSetting(const nlohmann::json& source, const char* key) {
  return source.at(key).get_ref<const std::string&>();
}

}  // namespace

void ReadSettings(const nlohmann::json& source, CameraSettings& record) {
  if (!source.is_object()) return;
  if (source.contains(kSettingZoom)) record.zoom = ParseLeadingDecimal(StringSetting(source, kSettingZoom));
  if (source.contains(kSettingX)) record.x = ParseLeadingInt(StringSetting(source, kSettingX));
  if (source.contains(kSettingY)) record.y = ParseLeadingInt(StringSetting(source, kSettingY));
  if (source.contains(kSettingUrl)) record.url = StringSetting(source, kSettingUrl);
  if (source.contains(kSettingExecFile)) record.execFile = StringSetting(source, kSettingExecFile);
  if (source.contains(kSettingExecParameters))
    record.execParameters = StringSetting(source, kSettingExecParameters);
  // Anything but a positive number (the page's "All", an empty text) means every picture.
  if (source.contains(kSettingPicturesPerSecond))
    record.picturesPerSecond = std::max(0, ParseLeadingInt(StringSetting(source, kSettingPicturesPerSecond)));
  if (source.contains(kSettingSpan)) record.span = StringSetting(source, kSettingSpan) == kSettingSpanOn;
  if (source.contains(kSettingRefreshSeconds)) {
    const int seconds = ParseLeadingInt(StringSetting(source, kSettingRefreshSeconds));
    record.refreshSeconds = seconds <= 0 ? kDefaultRefreshSeconds : std::min(seconds, kLongestRefreshSeconds);
  }
}

CameraRecord::CameraRecord() = default;
CameraRecord::CameraRecord(const CameraSettings& settings) : CameraSettings(settings) {}
CameraRecord::~CameraRecord() = default;
CameraRecord::CameraRecord(CameraRecord&&) noexcept = default;
CameraRecord& CameraRecord::operator=(CameraRecord&&) noexcept = default;
