#include "onvif/discovery.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using onvif::CamerasInAnswer;
using onvif::FoundCamera;

constexpr std::uint32_t kInterface = 0xC0A80105u;  // 192.168.1.5
constexpr std::uint32_t kMask = 0xFFFFFF00u;

std::string Answer(const std::string& matches) {
  return R"(<?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope xmlns:SOAP-ENV="http://www.w3.org/2003/05/soap-envelope" xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery" xmlns:wsa="http://schemas.xmlsoap.org/ws/2004/08/addressing"><SOAP-ENV:Header><wsa:RelatesTo>uuid:1</wsa:RelatesTo></SOAP-ENV:Header><SOAP-ENV:Body><d:ProbeMatches>)" +
         matches + "</d:ProbeMatches></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::string Match(const std::string& endpoint, const std::string& types, const std::string& scopes,
                  const std::string& xaddrs) {
  return "<d:ProbeMatch><wsa:EndpointReference><wsa:Address>" + endpoint +
         "</wsa:Address></wsa:EndpointReference><d:Types>" + types + "</d:Types><d:Scopes>" + scopes +
         "</d:Scopes><d:XAddrs>" + xaddrs + "</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch>";
}

TEST(DiscoveryAnswers, ListsCamerasOnlyWithTheirUsableAddress) {
  const std::string scopes =
      "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/name/Garden%20Cam "
      "onvif://www.onvif.org/hardware/IPC-B140%2FH";
  struct Case {
    const char* what;
    std::string answer;
    std::vector<std::string> addresses;  // of the cameras listed, in order
  };
  const Case cases[] = {
      {"a camera typed NetworkVideoTransmitter, any prefix",
       Answer(Match("urn:uuid:a", "tdn:NetworkVideoTransmitter", "", "http://192.168.1.20/onvif/device_service")),
       {"onvif://192.168.1.20:80"}},
      {"a camera known by its onvif scopes alone",
       Answer(Match("urn:uuid:a", "tds:Device", scopes, "http://192.168.1.20:8000/onvif/device_service")),
       {"onvif://192.168.1.20:8000"}},
      {"a printer", Answer(Match("urn:uuid:p", "wprt:PrintDeviceType", "http://printer/scope", "http://192.168.1.30/wsd")),
       {}},
      {"the address on the answer's own subnet, not the first given",
       Answer(Match("urn:uuid:a", "dn:NetworkVideoTransmitter", "",
                    "http://10.8.0.20/onvif/device_service http://192.168.1.20/onvif/device_service")),
       {"onvif://192.168.1.20:80"}},
      {"never a link-local address when another is given",
       Answer(Match("urn:uuid:a", "dn:NetworkVideoTransmitter", "",
                    "http://169.254.3.4/onvif/device_service http://10.8.0.20:2020/onvif/device_service")),
       {"onvif://10.8.0.20:2020"}},
      {"a link-local address when it is the only one",
       Answer(Match("urn:uuid:a", "dn:NetworkVideoTransmitter", "", "http://169.254.3.4/onvif/device_service")),
       {"onvif://169.254.3.4:80"}},
      {"another device path is kept",
       Answer(Match("urn:uuid:a", "dn:NetworkVideoTransmitter", "", "http://192.168.1.20/onvif/device")),
       {"onvif://192.168.1.20:80/onvif/device"}},
      {"no usable address", Answer(Match("urn:uuid:a", "dn:NetworkVideoTransmitter", "", "https://x ftp://y")), {}},
      {"two devices in one answer",
       Answer(Match("urn:uuid:a", "dn:NetworkVideoTransmitter", "", "http://192.168.1.20/onvif/device_service") +
              Match("urn:uuid:b", "dn:NetworkVideoTransmitter", "", "http://192.168.1.21/onvif/device_service")),
       {"onvif://192.168.1.20:80", "onvif://192.168.1.21:80"}},
      {"garbage", "\x01\x02 <<< not xml", {}},
      {"a document with entities",
       R"(<!DOCTYPE x [<!ENTITY a "aaaa">]><Envelope><Body><ProbeMatches><ProbeMatch><Types>NetworkVideoTransmitter</Types><XAddrs>http://1.2.3.4/&a;</XAddrs></ProbeMatch></ProbeMatches></Body></Envelope>)",
       {}},
      {"an answer larger than a datagram",
       Answer(Match("urn:uuid:a", "dn:NetworkVideoTransmitter", std::string(70000, 'x'),
                    "http://192.168.1.20/onvif/device_service")),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> addresses;
    for (const FoundCamera& camera : CamerasInAnswer(c.answer, kInterface, kMask)) addresses.push_back(camera.address);
    EXPECT_EQ(addresses, c.addresses);
  }
}

TEST(DiscoveryAnswers, NamesTheCameraFromItsScopes) {
  const std::vector<FoundCamera> cameras = CamerasInAnswer(
      Answer(Match("urn:uuid:6b1a", "dn:NetworkVideoTransmitter",
                   "onvif://www.onvif.org/name/Garden%20Cam onvif://www.onvif.org/hardware/IPC-B140%2FH",
                   "http://192.168.1.20/onvif/device_service")),
      kInterface, kMask);
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0].endpoint, "urn:uuid:6b1a");
  EXPECT_EQ(cameras[0].name, "Garden Cam");
  EXPECT_EQ(cameras[0].hardware, "IPC-B140/H");
}

}  // namespace
