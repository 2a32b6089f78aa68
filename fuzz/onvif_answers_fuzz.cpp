// What cameras send back, from SOAP replies to discovery answers: whatever
// the bytes, reading them neither crashes nor takes long, and a discovery
// answer gives only addresses keycam can use.

#include "onvif/camera_address.h"
#include "onvif/discovery.h"
#include "onvif/xml_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const std::optional<onvif::XmlElement> root = onvif::ReadXml(text)) {
    (void)onvif::FaultIn(*root);
    (void)root->FindAll("Profiles");
  }
  for (const onvif::FoundCamera& camera : onvif::CamerasInAnswer(text, 0xC0A80105u, 0xFFFFFF00u)) {
    if (!onvif::IsOnvifAddress(camera.address) || !onvif::ReadCameraAddress(camera.address)) std::abort();
  }
  (void)onvif::ReadCameraAddress(std::string(text));
  return 0;
}
