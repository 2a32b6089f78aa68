// A stand-in ONVIF camera for the tests and the demo: the device and media
// services over HTTP (SOAP 1.2), and optionally an answer to WS-Discovery
// probes. Its streams are other programs' (rtsp_camera, demo_camera): each
// profile names the address that GetStreamUri gives for it.
//
// Usage: onvif_camera [--bind ADDR] [--port N] [--user U --password P]
//          [--auth token|digest] [--clock-offset SECONDS] [--inner-host HOST]
//          [--no-get-services] [--discovery camera|printer|garbage]
//          [--name NAME] [--hardware HW] [--endpoint URN]
//          --profile TOKEN,NAME,WIDTH,HEIGHT,CODEC,URI ...
//
// --auth token checks a WS-UsernameToken PasswordDigest on every call but
// GetSystemDateAndTime, against the camera's clock (ours plus the offset);
// digest asks for HTTP Digest (MD5, qop auth) instead. --inner-host names the
// service addresses' host, as a camera behind a port mapping names its inner
// one. --no-get-services answers GetServices with a fault, as older cameras
// do. --discovery answers probes on ADDR's network as a camera, as a printer,
// or with garbage (not XML, then a document with entities).
//
// Prints "READY <port>" once it listens, then one line per SOAP call: "CALL
// <operation> ok" or "CALL <operation> refused". Serves until SIGINT or SIGTERM.

#include <asio.hpp>

extern "C" {
#include <libavutil/base64.h>
#include <libavutil/md5.h>
#include <libavutil/sha.h>
#include <libavutil/mem.h>
}

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using asio::ip::tcp;
using asio::ip::udp;

// Only these two paths are served; a request to any other path gets 404 before its operation or
// credentials are looked at.
constexpr char kDevicePath[] = "/onvif/device_service";
constexpr char kMediaPath[] = "/onvif/Media";
// The realm goes both into the WWW-Authenticate challenge and into HA1 in DigestValid, so a
// client's digest only matches when it hashes this same realm.
constexpr char kRealm[] = "keycam-test-camera";
// Serve drops a connection without any answer once the bytes received, header included, grow past
// this bound.
constexpr std::size_t kLargestRequest = 256 * 1024;
// A token stamped further from the camera's clock than this is refused.
constexpr long long kClockTolerance = 300;

// Filled from a --profile value, whose field order is TOKEN,NAME,WIDTH,HEIGHT,CODEC,URI; the
// member order differs, so ParseArguments maps the fields by index.
struct Profile {
  std::string token, name, codec, uri;
  int width = 0, height = 0;
};

// An empty user turns authentication off for every operation. A port of 0 binds an ephemeral port,
// and main writes the bound port back here, so service addresses and probe answers carry the real
// one.
struct Settings {
  std::string bind = "127.0.0.1";
  int port = 0;
  std::string user, password;
  std::string auth = "token";
  long long clockOffset = 0;
  std::string innerHost;
  bool getServices = true;
  std::string discovery;
  std::string name = "Test Camera";
  std::string hardware = "KC-1";
  std::string endpoint = "urn:uuid:6b1a1e10-0000-4000-8000-000000000001";
  std::vector<Profile> profiles;
};

// std::getline yields an empty piece between two adjacent separators but none after a trailing
// one, so "a,,b" gives three pieces and "a,b," gives two.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string piece; std::getline(in, piece, separator);) out.push_back(piece);
  return out;
}

// Returns false on an unknown flag, on a flag missing its value, on a --profile with fewer than
// six fields, or on an --auth other than token or digest.
bool ParseArguments(int argc, char** argv, Settings& s) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--no-get-services") {
      s.getServices = false;
      continue;
    }
    // Every flag but --no-get-services takes the next argument as its value, so a flag given last
    // with nothing after it makes the whole command line invalid.
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (name == "--bind") s.bind = value;
    else if (name == "--port") s.port = std::atoi(value.c_str());
    else if (name == "--user") s.user = value;
    else if (name == "--password") s.password = value;
    else if (name == "--auth") s.auth = value;
    else if (name == "--clock-offset") s.clockOffset = std::atoll(value.c_str());
    else if (name == "--inner-host") s.innerHost = value;
    else if (name == "--discovery") s.discovery = value;
    else if (name == "--name") s.name = value;
    else if (name == "--hardware") s.hardware = value;
    else if (name == "--endpoint") s.endpoint = value;
    else if (name == "--profile") {
      // The URI may hold commas of its own: it is the rest.
      const std::vector<std::string> parts = Split(value, ',');
      if (parts.size() < 6) return false;
      Profile p{parts[0], parts[1], parts[4], parts[5], std::atoi(parts[2].c_str()), std::atoi(parts[3].c_str())};
      for (std::size_t k = 6; k < parts.size(); ++k) p.uri += "," + parts[k];
      s.profiles.push_back(p);
    } else {
      return false;
    }
  }
  // Checked after every flag has been read, so --auth may appear anywhere on the command line.
  return s.auth == "token" || s.auth == "digest";
}

// Escapes the four characters that could end text or a double-quoted attribute; the apostrophe is
// left as it is because every attribute written here is double-quoted.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// &amp; is replaced last, so "&amp;lt;" becomes the literal "&lt;" and is not unescaped a second
// time into "<".
std::string Unescaped(std::string text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities)
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
      text.replace(at, std::string(from).size(), to);
  return text;
}

// The text of the first element with this local name, whatever its prefix.
std::string ElementText(const std::string& xml, const std::string& localName) {
  // The optional whitespace-then-attributes group stops a longer name from matching a shorter one,
  // so "Name" does not match <tt:Names>; [^<]* takes only text with no child element inside it.
  const std::regex pattern("<(?:[A-Za-z0-9_.-]+:)?" + localName + "(?:\\s[^>]*)?>([^<]*)<");
  std::smatch match;
  if (!std::regex_search(xml, match, pattern)) return std::string();
  std::string text = Unescaped(match[1].str());
  // Text that is empty or only whitespace gives an empty string; otherwise leading and trailing
  // spaces, tabs and line breaks are cut off.
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The operation: the local name of the first element in the SOAP Body.
std::string Operation(const std::string& xml) {
  // Whitespace between the Body start tag and the first child is skipped; the prefix is dropped,
  // so "<tds:GetProfiles/>" and "<GetProfiles>" both give "GetProfiles".
  const std::regex pattern("<(?:[A-Za-z0-9_.-]+:)?Body[^>]*>\\s*<(?:[A-Za-z0-9_.-]+:)?([A-Za-z0-9_]+)");
  std::smatch match;
  return std::regex_search(xml, match, pattern) ? match[1].str() : std::string();
}

// The 16 digest bytes become 32 lowercase hex digits; each snprintf of size 3 writes two digits
// and a terminator, which the next step overwrites, and the final terminator lands in hex[32].
std::string Md5Hex(const std::string& text) {
  std::uint8_t digest[16];
  av_md5_sum(digest, reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

// A 20-byte SHA-1 digest is 28 Base64 characters plus a terminator, well inside the 64-byte
// buffer.
std::string Base64Sha1(const std::string& bytes) {
  AVSHA* sha = av_sha_alloc();
  std::uint8_t digest[20];
  av_sha_init(sha, 160);
  av_sha_update(sha, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  av_sha_final(sha, digest);
  av_free(sha);
  char out[64];
  av_base64_encode(out, sizeof out, digest, sizeof digest);
  return out;
}

// Base64 output is never longer than its input, so the input's length is room enough; a decoding
// failure, shown by a negative size, gives an empty string.
std::string Base64Decoded(const std::string& text) {
  std::string out(text.size(), '\0');
  const int size = av_base64_decode(reinterpret_cast<std::uint8_t*>(out.data()), text.c_str(), static_cast<int>(out.size()));
  out.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  return out;
}

// The camera's clock: the host's clock shifted by --clock-offset seconds, used both for checking
// tokens and for answering GetSystemDateAndTime.
long long Now(const Settings& s) {
  return static_cast<long long>(std::time(nullptr)) + s.clockOffset;
}

// "2026-12-14T01:02:03Z" (fractions of a second allowed) as seconds since 1970; -1 when unreadable.
long long ReadTimestamp(const std::string& text) {
  // sscanf stops after the seconds field, so a fraction or a trailing Z is ignored, and timegm
  // reads the fields as UTC whatever the local time zone.
  std::tm parts{};
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday, &parts.tm_hour,
                  &parts.tm_min, &parts.tm_sec) != 6)
    return -1;
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  return static_cast<long long>(timegm(&parts));
}

bool TokenValid(const Settings& s, const std::string& request) {
  // With an empty configured user, a request without a Username element matches, since ElementText
  // then gives an empty string too.
  if (ElementText(request, "Username") != s.user) return false;
  const std::string created = ElementText(request, "Created");
  const long long stamp = ReadTimestamp(created);
  // Example: with --clock-offset 3600 and a client stamping its own, unshifted time, the
  // difference is 3600 s, over the 300 s tolerance, so the call is refused; the client has to read
  // GetSystemDateAndTime first.
  if (stamp < 0 || std::llabs(stamp - Now(s)) > kClockTolerance) return false;
  const std::string nonce = Base64Decoded(ElementText(request, "Nonce"));
  // The WS-UsernameToken PasswordDigest: Base64(SHA-1(decoded nonce + Created text + password)),
  // compared with the Password element's text exactly.
  return Base64Sha1(nonce + created + s.password) == ElementText(request, "Password");
}

std::string DigestParameter(const std::string& header, const std::string& name) {
  // A name must follow the start of the header, a space or a comma, so a search for "nonce" skips
  // "cnonce=..." and finds only the real nonce parameter; a value is taken quoted or bare.
  const std::regex pattern("(?:^|[ ,])" + name + "=(?:\"([^\"]*)\"|([^, ]*))");
  std::smatch match;
  if (!std::regex_search(header, match, pattern)) return std::string();
  return match[1].matched ? match[1].str() : match[2].str();
}

struct Camera {
  Settings s;
  // One nonce for the life of the process, taken from the steady clock; every 401 challenge offers
  // it and DigestValid accepts only it.
  std::string nonce = Md5Hex(std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));

  bool DigestValid(const std::string& authorization, const std::string& path) const {
    // substr(6) keeps the space after "Digest", which gives the first parameter the leading space
    // that DigestParameter's pattern asks for.
    if (authorization.compare(0, 7, "Digest ") != 0) return false;
    const std::string h = authorization.substr(6);
    if (DigestParameter(h, "username") != s.user || DigestParameter(h, "nonce") != nonce ||
        DigestParameter(h, "qop") != "auth" || DigestParameter(h, "uri") != path)
      return false;
    // HA2 always uses the method POST and the request's path, so the client's uri parameter must
    // equal the path exactly; nc and cnonce are taken from the header as sent.
    const std::string ha1 = Md5Hex(s.user + ":" + kRealm + ":" + s.password);
    const std::string ha2 = Md5Hex("POST:" + path);
    const std::string expected = Md5Hex(ha1 + ":" + nonce + ":" + DigestParameter(h, "nc") + ":" +
                                        DigestParameter(h, "cnonce") + ":auth:" + ha2);
    return DigestParameter(h, "response") == expected;
  }

  std::string ServiceAddress(const std::string& path) const {
    // --inner-host replaces only the host; the port is still the one bound here.
    const std::string host = s.innerHost.empty() ? s.bind : s.innerHost;
    return "http://" + host + ":" + std::to_string(s.port) + path;
  }

  static std::string Envelope(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" "
           "xmlns:tt=\"http://www.onvif.org/ver10/schema\" xmlns:ter=\"http://www.onvif.org/ver10/error\">\n"
           "<SOAP-ENV:Body>" +
           body + "</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>\n";
  }

  // A SOAP 1.2 fault with the generic Sender code and the given ONVIF subcode, such as
  // ter:NotAuthorized.
  static std::string Fault(const std::string& subcode, const std::string& reason) {
    return Envelope("<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value>"
                    "<SOAP-ENV:Subcode><SOAP-ENV:Value>" + subcode + "</SOAP-ENV:Value></SOAP-ENV:Subcode>"
                    "</SOAP-ENV:Code><SOAP-ENV:Reason><SOAP-ENV:Text xml:lang=\"en\">" + reason +
                    "</SOAP-ENV:Text></SOAP-ENV:Reason></SOAP-ENV:Fault>");
  }

  std::string DateAndTime() const {
    // Built from the shifted clock, so a client can work out the camera's offset from this answer.
    const std::time_t now = static_cast<std::time_t>(Now(s));
    std::tm utc{};
    gmtime_r(&now, &utc);
    char body[1024];
    std::snprintf(body, sizeof body,
                  "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:DateTimeType>Manual</tt:DateTimeType>"
                  "<tt:DaylightSavings>false</tt:DaylightSavings><tt:TimeZone><tt:TZ>UTC</tt:TZ></tt:TimeZone>"
                  "<tt:UTCDateTime><tt:Time><tt:Hour>%d</tt:Hour><tt:Minute>%d</tt:Minute><tt:Second>%d</tt:Second>"
                  "</tt:Time><tt:Date><tt:Year>%d</tt:Year><tt:Month>%d</tt:Month><tt:Day>%d</tt:Day></tt:Date>"
                  "</tt:UTCDateTime></tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>",
                  utc.tm_hour, utc.tm_min, utc.tm_sec, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
    return body;
  }

  std::string ProfileXml(const Profile& p, const char* element) const {
    return std::string("<trt:") + element + " token=\"" + Escaped(p.token) + "\" fixed=\"true\"><tt:Name>" +
           Escaped(p.name) +
           "</tt:Name><tt:VideoSourceConfiguration token=\"source\"><tt:Name>source</tt:Name><tt:UseCount>2"
           "</tt:UseCount><tt:SourceToken>video0</tt:SourceToken><tt:Bounds x=\"0\" y=\"0\" width=\"1920\" "
           "height=\"1080\"/></tt:VideoSourceConfiguration><tt:VideoEncoderConfiguration token=\"encoder-" +
           Escaped(p.token) + "\"><tt:Name>encoder</tt:Name><tt:UseCount>1</tt:UseCount><tt:Encoding>" + p.codec +
           "</tt:Encoding><tt:Resolution>\n  <tt:Width>" + std::to_string(p.width) + "</tt:Width>\n  <tt:Height>" +
           std::to_string(p.height) +
           "</tt:Height>\n</tt:Resolution><tt:Quality>5</tt:Quality><tt:RateControl><tt:FrameRateLimit>25"
           "</tt:FrameRateLimit><tt:EncodingInterval>1</tt:EncodingInterval><tt:BitrateLimit>2048</tt:BitrateLimit>"
           "</tt:RateControl><tt:SessionTimeout>PT60S</tt:SessionTimeout></tt:VideoEncoderConfiguration></trt:" +
           element + ">";
  }

  // The answer to a request at path: its status line and body.
  std::pair<std::string, std::string> Answer(const std::string& path, const std::string& request,
                                             const std::string& authorization, bool& refused, std::string& op) const {
    op = Operation(request);
    const bool device = path == kDevicePath;
    const bool media = path == kMediaPath;
    if (!device && !media) return {"404 Not Found", ""};
    // GetSystemDateAndTime is exempt on both paths, so a client can read the camera's clock before
    // it has a valid token; every other operation, an unknown one included, is checked first.
    if (op != "GetSystemDateAndTime" && !s.user.empty()) {
      const bool allowed = s.auth == "digest" ? DigestValid(authorization, path) : TokenValid(s, request);
      if (!allowed) {
        refused = true;
        // Digest refusals carry no body; Serve adds the challenge header to any 401 status.
        if (s.auth == "digest") return {"401 Unauthorized", ""};
        return {"400 Bad Request", Fault("ter:NotAuthorized", "Sender not Authorized")};
      }
    }
    // The answer for any operation this path does not serve; GetServices also gets it when
    // --no-get-services is set.
    const auto unknown = [&] { return std::make_pair(std::string("400 Bad Request"),
                                                     Fault("ter:ActionNotSupported", "Optional Action Not Implemented")); };
    if (device) {
      // Only on the device path; sent to the media path this operation gets the unknown-operation
      // fault.
      if (op == "GetSystemDateAndTime") return {"200 OK", Envelope(DateAndTime())};
      if (op == "GetServices") {
        if (!s.getServices) return unknown();
        return {"200 OK", Envelope("<tds:GetServicesResponse><tds:Service><tds:Namespace>"
                                   "http://www.onvif.org/ver10/device/wsdl</tds:Namespace><tds:XAddr>" +
                                   ServiceAddress(kDevicePath) + "</tds:XAddr><tds:Version><tt:Major>2</tt:Major>"
                                   "<tt:Minor>60</tt:Minor></tds:Version></tds:Service><tds:Service><tds:Namespace>"
                                   "http://www.onvif.org/ver10/media/wsdl</tds:Namespace><tds:XAddr>\n  " +
                                   ServiceAddress(kMediaPath) + "\n</tds:XAddr><tds:Version><tt:Major>2</tt:Major>"
                                   "<tt:Minor>60</tt:Minor></tds:Version></tds:Service></tds:GetServicesResponse>")};
      }
      if (op == "GetCapabilities") {
        return {"200 OK", Envelope("<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device><tt:XAddr>" +
                                   ServiceAddress(kDevicePath) + "</tt:XAddr></tt:Device><tt:Media><tt:XAddr>" +
                                   ServiceAddress(kMediaPath) + "</tt:XAddr><tt:StreamingCapabilities>"
                                   "<tt:RTPMulticast>false</tt:RTPMulticast><tt:RTP_TCP>true</tt:RTP_TCP>"
                                   "<tt:RTP_RTSP_TCP>true</tt:RTP_RTSP_TCP></tt:StreamingCapabilities></tt:Media>"
                                   "</tds:Capabilities></tds:GetCapabilitiesResponse>")};
      }
      if (op == "GetDeviceInformation") {
        return {"200 OK", Envelope("<tds:GetDeviceInformationResponse><tds:Manufacturer>keycam</tds:Manufacturer>"
                                   "<tds:Model>" + Escaped(s.hardware) + "</tds:Model><tds:FirmwareVersion>1.0"
                                   "</tds:FirmwareVersion><tds:SerialNumber>1</tds:SerialNumber><tds:HardwareId>" +
                                   Escaped(s.hardware) + "</tds:HardwareId></tds:GetDeviceInformationResponse>")};
      }
      return unknown();
    }
    if (op == "GetProfiles") {
      std::string body = "<trt:GetProfilesResponse>";
      // Profiles come out in command-line order; with no --profile at all the answer holds only
      // the audio-only profile below.
      for (const Profile& p : s.profiles) body += ProfileXml(p, "Profiles");
      // A profile without video, as a camera's audio-only one: never a stream to choose.
      body += "<trt:Profiles token=\"audio_only\" fixed=\"true\"><tt:Name>audio</tt:Name></trt:Profiles>";
      return {"200 OK", Envelope(body + "</trt:GetProfilesResponse>")};
    }
    if (op == "GetProfile") {
      // Both GetProfile and GetStreamUri match the token exactly against the configured profiles;
      // an unknown or missing token gets the NoProfile fault.
      const std::string token = ElementText(request, "ProfileToken");
      for (const Profile& p : s.profiles)
        if (p.token == token)
          return {"200 OK", Envelope("<trt:GetProfileResponse>" + ProfileXml(p, "Profile") + "</trt:GetProfileResponse>")};
      return {"400 Bad Request", Fault("ter:NoProfile", "No such profile")};
    }
    // The URI is padded with line breaks and spaces inside tt:Uri, as the media XAddr is in
    // GetServices, so a reader has to trim the text to use it.
    if (op == "GetStreamUri") {
      const std::string token = ElementText(request, "ProfileToken");
      for (const Profile& p : s.profiles)
        if (p.token == token)
          return {"200 OK", Envelope("<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>\n    " + Escaped(p.uri) +
                                     "\n  </tt:Uri><tt:InvalidAfterConnect>false</tt:InvalidAfterConnect>"
                                     "<tt:InvalidAfterReboot>false</tt:InvalidAfterReboot><tt:Timeout>PT0S"
                                     "</tt:Timeout></trt:MediaUri></trt:GetStreamUriResponse>")};
      return {"400 Bad Request", Fault("ter:NoProfile", "No such profile")};
    }
    if (op == "GetVideoSources") {
      return {"200 OK", Envelope("<trt:GetVideoSourcesResponse><trt:VideoSources token=\"video0\">"
                                 "<tt:Framerate>25</tt:Framerate><tt:Resolution><tt:Width>1920</tt:Width>"
                                 "<tt:Height>1080</tt:Height></tt:Resolution></trt:VideoSources>"
                                 "</trt:GetVideoSourcesResponse>")};
    }
    return unknown();
  }
};

// Handles one request per connection on its own thread: reads the header and the body that
// Content-Length announces, answers, logs one CALL line, then shuts the socket down.
void Serve(const Camera& camera, tcp::socket socket) {
  std::string received;
  char chunk[4096];
  asio::error_code error;
  std::size_t headerEnd = std::string::npos;
  std::size_t length = 0;
  for (;;) {
    const std::size_t n = socket.read_some(asio::buffer(chunk), error);
    if (error) return;
    received.append(chunk, n);
    // Checked after every read, so at most one chunk beyond the bound is ever held before the
    // connection is dropped unanswered.
    if (received.size() > kLargestRequest) return;
    if (headerEnd == std::string::npos) {
      headerEnd = received.find("\r\n\r\n");
      if (headerEnd == std::string::npos) continue;
      std::smatch match;
      const std::string head = received.substr(0, headerEnd);
      // Without a Content-Length header the length stays 0, and the request ends with its blank
      // line.
      if (std::regex_search(head, match, std::regex("[Cc]ontent-[Ll]ength:\\s*(\\d+)")))
        length = std::stoul(match[1].str());
    }
    // Example: a blank line ending at offset 100 and Content-Length 300 need 404 bytes in all; a
    // read that reaches that ends the loop, and any extra bytes are ignored.
    if (received.size() >= headerEnd + 4 + length) break;
  }
  const std::string head = received.substr(0, headerEnd);
  // The text between the first two spaces of the request line, so "POST /onvif/Media HTTP/1.1"
  // gives "/onvif/Media"; a query string stays part of it and then matches neither path.
  const std::string path = head.substr(head.find(' ') + 1, head.find(' ', head.find(' ') + 1) - head.find(' ') - 1);
  std::smatch match;
  std::string authorization;
  if (std::regex_search(head, match, std::regex("\r\n[Aa]uthorization:\\s*([^\r\n]*)"))) authorization = match[1].str();

  bool refused = false;
  std::string op;
  const auto [status, body] = camera.Answer(path, received.substr(headerEnd + 4, length), authorization, refused, op);
  // The log line shows "-" when no operation was found, as for a 404 or an empty body; only an
  // authentication failure counts as refused.
  std::printf("CALL %s %s\n", op.empty() ? "-" : op.c_str(), refused ? "refused" : "ok");
  std::fflush(stdout);
  std::string reply = "HTTP/1.1 " + status + "\r\nServer: keycam-test-camera\r\nConnection: close\r\n";
  // The challenge offers the process-wide nonce with qop auth, the same values DigestValid checks.
  if (status.compare(0, 3, "401") == 0)
    reply += std::string("WWW-Authenticate: Digest realm=\"") + kRealm + "\", qop=\"auth\", nonce=\"" + camera.nonce +
             "\", algorithm=MD5\r\n";
  reply += "Content-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  asio::write(socket, asio::buffer(reply), error);
  // Each connection carries a single request, as the Connection: close header tells the client.
  socket.shutdown(tcp::socket::shutdown_both, error);
}

// In printer mode the types, scopes and address describe a print device, so a client looking for
// cameras has to tell it apart.
std::string ProbeAnswer(const Camera& camera, const std::string& relatesTo) {
  const Settings& s = camera.s;
  std::string types = "dn:NetworkVideoTransmitter tds:Device";
  std::string scopes = "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/Profile/Streaming "
                       "onvif://www.onvif.org/name/" + s.name + " onvif://www.onvif.org/hardware/" + s.hardware;
  // A link-local address first, as cameras with an automatic address list it.
  std::string xaddrs = "http://169.254.12.34" + std::string(":") + std::to_string(s.port) + kDevicePath + " " +
                       "http://" + s.bind + ":" + std::to_string(s.port) + kDevicePath;
  if (s.discovery == "printer") {
    types = "wprt:PrintDeviceType";
    scopes = "http://printer.example/scope";
    xaddrs = "http://" + s.bind + ":" + std::to_string(s.port) + "/wsd/print";
  }
  // The MessageID ends in a random 12-digit number from 100000000000 to 999999999998; RelatesTo
  // echoes the probe's own MessageID.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
         "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
         "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
         "xmlns:wprt=\"http://schemas.microsoft.com/windows/2006/08/wdp/print\">"
         "<SOAP-ENV:Header><wsa:MessageID>urn:uuid:0a1b2c3d-0000-4000-8000-" +
         std::to_string(100000000000LL + std::rand() % 899999999999LL) +
         "</wsa:MessageID><wsa:RelatesTo>" + relatesTo +
         "</wsa:RelatesTo><wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>"
         "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action></SOAP-ENV:Header>"
         "<SOAP-ENV:Body><d:ProbeMatches><d:ProbeMatch><wsa:EndpointReference><wsa:Address>" +
         s.endpoint + "</wsa:Address></wsa:EndpointReference><d:Types>" + types + "</d:Types><d:Scopes>" + scopes +
         "</d:Scopes><d:XAddrs>" + xaddrs + "</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch>"
         "</d:ProbeMatches></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Listens on the WS-Discovery multicast group and port and answers each matching probe by unicast
// to its sender; runs on a detached thread until an error ends it.
void AnswerProbes(const Camera& camera) {
  try {
    asio::io_context io;
    udp::socket socket(io);
    socket.open(udp::v4());
    socket.set_option(asio::socket_base::reuse_address(true));
    // reuse_address lets this socket share port 3702 with other discovery listeners on the host.
    socket.bind(udp::endpoint(asio::ip::address_v4::any(), 3702));
    // The group is joined on the interface of the --bind address, so only probes on that network
    // arrive.
    socket.set_option(asio::ip::multicast::join_group(asio::ip::make_address_v4("239.255.255.250"),
                                                      asio::ip::make_address_v4(camera.s.bind)));
    std::vector<char> buffer(65536);
    for (;;) {
      udp::endpoint sender;
      const std::size_t n = socket.receive_from(asio::buffer(buffer), sender);
      const std::string probe(buffer.data(), n);
      // The socket also hears answers sent to the group, its own included; anything without
      // "Probe", or holding "ProbeMatches", is skipped.
      if (probe.find("Probe") == std::string::npos || probe.find("ProbeMatches") != std::string::npos) continue;
      const std::string types = ElementText(probe, "Types");
      // A probe with no Types is answered; one that names types is answered only if they include
      // NetworkVideoTransmitter, except in printer mode, which answers every probe.
      if (!types.empty() && types.find("NetworkVideoTransmitter") == std::string::npos &&
          camera.s.discovery != "printer")
        continue;
      std::printf("PROBE\n");
      std::fflush(stdout);
      asio::error_code error;
      // In garbage mode each probe gets three datagrams and no real answer: non-XML bytes, a
      // document declaring entities that expand into each other, and 5000 nested, never closed
      // elements.
      if (camera.s.discovery == "garbage") {
        socket.send_to(asio::buffer(std::string("\x01\x02not xml at all <<<<>>>>\xff\xfe", 27)), sender, 0, error);
        const std::string hostile =
            "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]>"
            "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body><d:ProbeMatches><d:ProbeMatch>"
            "<d:Types>dn:NetworkVideoTransmitter</d:Types><d:XAddrs>http://10.1.1.1/&lol2;</d:XAddrs>"
            "</d:ProbeMatch></d:ProbeMatches></s:Body></s:Envelope>";
        socket.send_to(asio::buffer(hostile), sender, 0, error);
        std::string deep;
        for (int i = 0; i < 5000; ++i) deep += "<a>";
        socket.send_to(asio::buffer(deep), sender, 0, error);
        continue;
      }
      // Send errors are kept in error and ignored, so one failed answer does not end the loop.
      socket.send_to(asio::buffer(ProbeAnswer(camera, ElementText(probe, "MessageID"))), sender, 0, error);
    }
  } catch (const std::exception& error) {
    // An exception, such as the port being unavailable or the group join failing, ends discovery
    // alone; the HTTP service goes on.
    std::fprintf(stderr, "onvif_camera: discovery: %s\n", error.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  Camera camera;
  if (!ParseArguments(argc, argv, camera.s)) {
    std::cerr << "usage: onvif_camera [--bind ADDR] [--port N] [--user U --password P] [--auth token|digest] "
                 "[--clock-offset SECONDS] [--inner-host HOST] [--no-get-services] "
                 "[--discovery camera|printer|garbage] [--name NAME] [--hardware HW] [--endpoint URN] "
                 "--profile TOKEN,NAME,WIDTH,HEIGHT,CODEC,URI ...\n";
    return 2;
  }
  // The stop signals are blocked before any thread starts, so every thread inherits the mask and
  // only the sigwait below takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  try {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address(camera.s.bind),
                                             static_cast<unsigned short>(camera.s.port)));
    // With --port 0 this is the ephemeral port the system chose; it is written back before any
    // thread starts, so every answer reads the final value.
    camera.s.port = acceptor.local_endpoint().port();
    // Accepts forever on a detached thread and gives each connection a detached thread of its own;
    // an accept error ends the loop and leaves connections already accepted running.
    std::thread([&acceptor, &camera] {
      for (;;) {
        asio::error_code error;
        tcp::socket socket = acceptor.accept(error);
        if (error) return;
        std::thread(Serve, std::cref(camera), std::move(socket)).detach();
      }
    }).detach();
    // Discovery runs only when --discovery names a mode; an empty value means probes go
    // unanswered.
    if (!camera.s.discovery.empty()) std::thread(AnswerProbes, std::cref(camera)).detach();
    // Printed only after the port is bound and the threads are started, so a reader of this line
    // may connect at once; the flush matters when stdout is a pipe and therefore fully buffered.
    std::printf("READY %d\n", camera.s.port);
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
  } catch (const std::exception& error) {
    std::cerr << "onvif_camera: " << error.what() << "\n";
    return 1;
  }
  // std::_Exit neither flushes stdio nor runs destructors, so the buffers are flushed by hand, and
  // camera, which detached threads still read, is never destroyed under them.
  std::fflush(nullptr);
  std::_Exit(0);
}
