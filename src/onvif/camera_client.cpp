/*
 * Talks SOAP over HTTP to an ONVIF camera to find an RTSP stream address. Connect must run first:
 * it learns the camera's clock offset and the paths of its media services, and VideoProfiles and
 * StreamUri call those paths. Every request goes through Call. Call adds WS-Security and HTTP
 * authentication and sorts each reply into ok, fault, refused, no answer or cancelled. What worked
 * for a camera is kept in a map shared by the whole process, keyed by host, port and user and
 * guarded by a mutex, so later clients skip the challenge round. ResolveStream runs the full
 * sequence and picks a profile.
 */
#include "onvif/camera_client.h"

#include "onvif/credentials.h"
#include "onvif/xml_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

namespace onvif {

namespace {

constexpr char kDeviceNamespace[] = "http://www.onvif.org/ver10/device/wsdl";
constexpr char kMediaNamespace[] = "http://www.onvif.org/ver10/media/wsdl";
constexpr char kMedia2Namespace[] = "http://www.onvif.org/ver20/media/wsdl";
constexpr char kDefaultMediaPath[] = "/onvif/media_service";

enum class HttpAuth { kNone, kDigest, kBasic };

// What worked with a camera, by host, port and user.
struct Remembered {
  // Camera clock minus our clock, measured in Connect and passed to UsernameToken so its timestamp
  // matches the camera's clock.
  std::chrono::seconds clockOffset{0};
  // The HTTP scheme that last answered a challenge; kNone sends no Authorization header until a
  // 401 arrives.
  HttpAuth auth = HttpAuth::kNone;
  DigestChallenge challenge;
  // Raised before each reuse of a stored digest challenge, so repeated requests with one nonce
  // carry rising counts.
  unsigned nonceCount = 0;
};
// Guards every access to the map returned by RememberedCameras, which clients on different threads
// share.
std::mutex rememberedMutex;
std::map<std::string, Remembered>& RememberedCameras() {
  // The map lives inside the function, so it exists before its first use from any thread.
  static std::map<std::string, Remembered> cameras;
  return cameras;
}

std::string Envelope(const std::string& security, const std::string& body) {
  // An empty security string leaves out the SOAP Header entirely.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
         "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" "
         "xmlns:tr2=\"http://www.onvif.org/ver20/media/wsdl\" "
         "xmlns:tt=\"http://www.onvif.org/ver10/schema\">" +
         (security.empty() ? std::string() : "<s:Header>" + security + "</s:Header>") + "<s:Body>" + body +
         "</s:Body></s:Envelope>";
}

// The path (and query) of a service address; the camera's idea of its own
// host and port is not used: behind a port mapping it names its inner one.
std::string PathOf(const std::string& xaddr) {
  const auto scheme = xaddr.find("://");
  if (scheme == std::string::npos) return std::string();
  const auto slash = xaddr.find('/', scheme + 3);
  if (slash == std::string::npos) return "/";
  std::string path = xaddr.substr(slash);
  // Only the text up to the first whitespace is kept, so anything after a space in the field is
  // dropped.
  const auto space = path.find_first_of(" \t\r\n");
  if (space != std::string::npos) path.resize(space);
  return path;
}

bool RefusesUser(const SoapFault& fault) {
  // The subcode is checked before the code; either one naming an authentication failure marks the
  // answer as refused rather than as a plain fault.
  for (const std::string* text : {&fault.subcode, &fault.code}) {
    if (*text == "NotAuthorized" || *text == "FailedAuthentication" || *text == "InvalidSecurity" ||
        *text == "InvalidSecurityToken" || *text == "FailedCheck")
      return true;
  }
  return false;
}

// Text that is missing or not a number gives 0, which the width and height checks later reject.
int Number(const std::string& text) { return std::atoi(text.c_str()); }

}  // namespace

struct CameraClient::Answer {
  // The kind starts as kNoAnswer; body is filled only for kOk, and fault only for kFault or
  // kRefused.
  enum class Kind { kOk, kFault, kRefused, kNoAnswer, kCancelled } kind = Kind::kNoAnswer;
  XmlElement body;  // the SOAP Body of an answer
  SoapFault fault;
};

CameraClient::CameraClient(CameraAddress address, Cancelled cancelled)
    : address(std::move(address)), cancelled(std::move(cancelled)) {}

std::string CameraClient::RememberKey() const { return address.HostPort() + " " + address.user; }

// Returns false so that Connect can end with return Fail(...).
bool CameraClient::Fail(Failure::Kind kind, std::string detail) {
  failure.kind = kind;
  failure.detail = std::move(detail);
  return false;
}

CameraClient::Answer CameraClient::Call(const std::string& path, const std::string& action, const std::string& body,
                                        bool credentials) {
  Answer answer;
  const bool withUser = credentials && address.hasUser;
  Remembered known;
  {
    std::lock_guard<std::mutex> lock(rememberedMutex);
    // A copy is taken so that the network calls below run without holding the mutex.
    known = RememberedCameras()[RememberKey()];
  }
  HttpRequest request;
  request.host = address.host;
  request.port = address.port;
  request.path = path;
  request.contentType = "application/soap+xml; charset=utf-8; action=\"" + action + "\"";
  // With credentials, the user is also sent as a WS-Security token in the SOAP header, even when
  // HTTP authentication is used as well.
  request.body = Envelope(withUser ? UsernameToken(address.user, address.password, known.clockOffset) : std::string(),
                          body);
  const auto authorize = [&](const Remembered& with) {
    // Headers are cleared first so the retry does not send two Authorization headers.
    request.headers.clear();
    if (with.auth == HttpAuth::kBasic)
      request.headers.emplace_back("Authorization", BasicAuthorization(address.user, address.password));
    if (with.auth == HttpAuth::kDigest)
      request.headers.emplace_back("Authorization", DigestAuthorization(with.challenge, address.user, address.password,
                                                                        "POST", path, with.nonceCount));
  };
  // A scheme learned earlier is sent with the first request, which saves the 401 round trip.
  if (withUser && known.auth != HttpAuth::kNone) {
    ++known.nonceCount;
    authorize(known);
  }
  HttpReply reply = HttpPost(request, cancelled);

  // A camera that checks users over HTTP answers 401 with its challenge.
  if (reply.outcome == HttpReply::Outcome::kAnswered && reply.status == 401 && withUser) {
    Remembered asked = known;
    asked.auth = HttpAuth::kNone;
    // Digest wins over Basic in any order: the loop stops at the first Digest challenge, while a
    // Basic one is only noted and a later Digest replaces it.
    for (const std::string& challenge : reply.challenges) {
      if (auto digest = ReadDigestChallenge(challenge)) {
        asked.auth = HttpAuth::kDigest;
        asked.challenge = *digest;
        asked.nonceCount = 1;
        break;
      }
      if (IsBasicChallenge(challenge)) asked.auth = HttpAuth::kBasic;
    }
    // The request is retried only once; when no challenge could be read, the 401 remains and
    // becomes kRefused below.
    if (asked.auth != HttpAuth::kNone) {
      authorize(asked);
      reply = HttpPost(request, cancelled);
      known = asked;
    }
  }
  // The clock offset is left out on purpose: it was copied before the call, and writing it back
  // would undo an offset that Connect stored in the meantime.
  if (withUser) {
    std::lock_guard<std::mutex> lock(rememberedMutex);
    Remembered& stored = RememberedCameras()[RememberKey()];
    stored.auth = known.auth;
    stored.challenge = known.challenge;
    stored.nonceCount = known.nonceCount;
  }

  switch (reply.outcome) {
    case HttpReply::Outcome::kCancelled: answer.kind = Answer::Kind::kCancelled; return answer;
    case HttpReply::Outcome::kNoAnswer:
    case HttpReply::Outcome::kMalformed: answer.kind = Answer::Kind::kNoAnswer; return answer;
    case HttpReply::Outcome::kAnswered: break;
  }
  // 401 and 403 count as refused before the body is read.
  if (reply.status == 401 || reply.status == 403) {
    answer.kind = Answer::Kind::kRefused;
    return answer;
  }
  std::optional<XmlElement> envelope = ReadXml(reply.body);
  if (!envelope || envelope->name != "Envelope") {
    answer.kind = Answer::Kind::kNoAnswer;
    return answer;
  }
  // A fault is looked for before the status is checked, because SOAP faults commonly arrive with
  // an error status.
  if (std::optional<SoapFault> fault = FaultIn(*envelope)) {
    answer.fault = *fault;
    answer.kind = RefusesUser(*fault) ? Answer::Kind::kRefused : Answer::Kind::kFault;
    return answer;
  }
  const XmlElement* soapBody = envelope->Child("Body");
  // A non-200 status without a fault, or an envelope without a Body, counts as no answer.
  if (reply.status != 200 || soapBody == nullptr) {
    answer.kind = Answer::Kind::kNoAnswer;
    return answer;
  }
  answer.kind = Answer::Kind::kOk;
  answer.body = *soapBody;
  return answer;
}

bool CameraClient::Connect() {
  // The device service path comes from the address; the media paths are learned below.
  const std::string& device = address.path;
  constexpr char kDateAction[] = "http://www.onvif.org/ver10/device/wsdl/GetSystemDateAndTime";
  const std::string dateBody = "<tds:GetSystemDateAndTime/>";
  // The date is asked for first without credentials, because the clock offset it gives is needed
  // to build a valid UsernameToken for the later calls.
  Answer date = Call(device, kDateAction, dateBody, false);
  if (date.kind == Answer::Kind::kCancelled) return Fail(Failure::Kind::kCancelled);
  // No answer at all here means the camera is unreachable, so Connect stops without trying
  // anything else.
  if (date.kind == Answer::Kind::kNoAnswer) return Fail(Failure::Kind::kNoAnswer);
  // A camera that refuses the plain request is asked again with credentials, using any offset
  // already stored from earlier runs.
  if (date.kind != Answer::Kind::kOk && address.hasUser) date = Call(device, kDateAction, dateBody, true);
  if (date.kind == Answer::Kind::kCancelled) return Fail(Failure::Kind::kCancelled);
  if (date.kind == Answer::Kind::kOk) {
    if (const XmlElement* utc = date.body.Find("UTCDateTime")) {
      const XmlElement* day = utc->Child("Date");
      const XmlElement* time = utc->Child("Time");
      if (day != nullptr && time != nullptr) {
        const long long camera =
            SecondsSinceEpoch(Number(day->TextAt({"Year"})), Number(day->TextAt({"Month"})),
                              Number(day->TextAt({"Day"})), Number(time->TextAt({"Hour"})),
                              Number(time->TextAt({"Minute"})), Number(time->TextAt({"Second"})));
        const auto ours = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch());
        std::lock_guard<std::mutex> lock(rememberedMutex);
        // Example: camera at 12:00:30 and ours at 12:00:00 stores +30 s; when no date could be
        // read, the stored offset stays as it was.
        RememberedCameras()[RememberKey()].clockOffset = std::chrono::seconds{camera} - ours;
      }
    }
  }

  const Answer services = Call(device, std::string(kDeviceNamespace) + "/GetServices",
                               "<tds:GetServices><tds:IncludeCapability>false</tds:IncludeCapability></tds:GetServices>",
                               true);
  if (services.kind == Answer::Kind::kCancelled) return Fail(Failure::Kind::kCancelled);
  // No answer to GetServices is fatal only if the date call also failed; otherwise the
  // GetCapabilities fallback is tried.
  if (services.kind == Answer::Kind::kNoAnswer && date.kind != Answer::Kind::kOk) return Fail(Failure::Kind::kNoAnswer);
  // A refusal here ends Connect with the camera's reason text; a plain fault falls through to
  // GetCapabilities.
  if (services.kind == Answer::Kind::kRefused) return Fail(Failure::Kind::kRefused, services.fault.reason);
  if (services.kind == Answer::Kind::kOk) {
    for (const XmlElement* service : services.body.FindAll("Service")) {
      const std::string ns = service->TextAt({"Namespace"});
      const std::string path = PathOf(service->TextAt({"XAddr"}));
      // Only the path of each service is kept; the host and port of the given address stay in use.
      if (ns == kMediaNamespace) mediaPath = path;
      if (ns == kMedia2Namespace) media2Path = path;
    }
  } else {
    // Older cameras know only GetCapabilities.
    const Answer capabilities =
        Call(device, std::string(kDeviceNamespace) + "/GetCapabilities",
             "<tds:GetCapabilities><tds:Category>All</tds:Category></tds:GetCapabilities>", true);
    if (capabilities.kind == Answer::Kind::kCancelled) return Fail(Failure::Kind::kCancelled);
    if (capabilities.kind == Answer::Kind::kRefused) return Fail(Failure::Kind::kRefused, capabilities.fault.reason);
    if (capabilities.kind == Answer::Kind::kOk) {
      if (const XmlElement* media = capabilities.body.Find("Media")) mediaPath = PathOf(media->TextAt({"XAddr"}));
    } else if (date.kind != Answer::Kind::kOk) {
      return Fail(Failure::Kind::kNoAnswer);
    }
  }
  // When discovery names no media service, the usual media path is assumed, so a successful
  // Connect always leaves at least one media path set.
  if (mediaPath.empty() && media2Path.empty()) mediaPath = kDefaultMediaPath;
  return true;
}

std::vector<StreamProfile> CameraClient::VideoProfiles() {
  std::vector<StreamProfile> profiles;
  // Holds the answer of the most recent call, which sets the failure when no usable profile is
  // found.
  Answer last;
  if (!mediaPath.empty()) {
    last = Call(mediaPath, std::string(kMediaNamespace) + "/GetProfiles", "<trt:GetProfiles/>", true);
    if (last.kind == Answer::Kind::kOk) {
      for (const XmlElement* profile : last.body.FindAll("Profiles")) {
        const XmlElement* encoder = profile->Child("VideoEncoderConfiguration");
        if (encoder == nullptr) continue;
        StreamProfile found;
        found.token = profile->Attribute("token");
        found.name = profile->TextAt({"Name"});
        found.codec = encoder->TextAt({"Encoding"});
        found.width = Number(encoder->TextAt({"Resolution", "Width"}));
        found.height = Number(encoder->TextAt({"Resolution", "Height"}));
        // Profiles without a token, codec or positive size are skipped.
        if (!found.token.empty() && !found.codec.empty() && found.width > 0 && found.height > 0)
          profiles.push_back(found);
      }
    }
  }
  // The second media service lists what the first does not (H.265 mostly).
  if (profiles.empty() && !media2Path.empty()) {
    last = Call(media2Path, std::string(kMedia2Namespace) + "/GetProfiles",
                "<tr2:GetProfiles><tr2:Type>All</tr2:Type></tr2:GetProfiles>", true);
    if (last.kind == Answer::Kind::kOk) {
      for (const XmlElement* profile : last.body.FindAll("Profiles")) {
        const XmlElement* configurations = profile->Child("Configurations");
        const XmlElement* encoder = configurations != nullptr ? configurations->Child("VideoEncoder") : nullptr;
        if (encoder == nullptr) continue;
        StreamProfile found;
        found.media2 = true;
        found.token = profile->Attribute("token");
        // Media2 gives the name as an attribute; the child element is only a fallback.
        found.name = profile->Attribute("Name");
        if (found.name.empty()) found.name = profile->TextAt({"Name"});
        found.codec = encoder->TextAt({"Encoding"});
        found.width = Number(encoder->TextAt({"Resolution", "Width"}));
        found.height = Number(encoder->TextAt({"Resolution", "Height"}));
        if (!found.token.empty() && !found.codec.empty() && found.width > 0 && found.height > 0)
          profiles.push_back(found);
      }
    }
  }
  if (profiles.empty()) {
    if (last.kind == Answer::Kind::kCancelled) Fail(Failure::Kind::kCancelled);
    else if (last.kind == Answer::Kind::kRefused) Fail(Failure::Kind::kRefused, last.fault.reason);
    else if (last.kind == Answer::Kind::kNoAnswer) Fail(Failure::Kind::kNoAnswer);
    else Fail(Failure::Kind::kNoStream, last.fault.reason);
  }
  return profiles;
}

std::string CameraClient::StreamUri(const StreamProfile& profile) {
  // The token is escaped because it is placed inside the XML body.
  const std::string token = XmlEscaped(profile.token);
  const Answer answer =
      profile.media2
          ? Call(media2Path, std::string(kMedia2Namespace) + "/GetStreamUri",
                 "<tr2:GetStreamUri><tr2:Protocol>RTSP</tr2:Protocol><tr2:ProfileToken>" + token +
                     "</tr2:ProfileToken></tr2:GetStreamUri>",
                 true)
          : Call(mediaPath, std::string(kMediaNamespace) + "/GetStreamUri",
                 "<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport>"
                 "<tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup><trt:ProfileToken>" +
                     token + "</trt:ProfileToken></trt:GetStreamUri>",
                 true);
  switch (answer.kind) {
    case Answer::Kind::kCancelled: Fail(Failure::Kind::kCancelled); return std::string();
    case Answer::Kind::kRefused: Fail(Failure::Kind::kRefused, answer.fault.reason); return std::string();
    case Answer::Kind::kNoAnswer: Fail(Failure::Kind::kNoAnswer); return std::string();
    case Answer::Kind::kFault: Fail(Failure::Kind::kNoStream, answer.fault.reason); return std::string();
    case Answer::Kind::kOk: break;
  }
  const XmlElement* uri = answer.body.Find("Uri");
  // An answer without a Uri, or with an empty one, counts as having no stream.
  if (uri == nullptr || uri->text.empty()) {
    Fail(Failure::Kind::kNoStream);
    return std::string();
  }
  return FixedStreamUri(uri->text, address);
}

std::string FixedStreamUri(const std::string& given, const CameraAddress& camera) {
  std::string uri = given;
  // Some cameras escape their URI twice; a stream address holds no "&amp;".
  for (std::size_t at = uri.find("&amp;"); at != std::string::npos; at = uri.find("&amp;", at + 1))
    uri.replace(at, 5, "&");
  const auto scheme = uri.find("://");
  if (scheme == std::string::npos) return uri;
  const std::size_t authority = scheme + 3;
  // The authority runs up to the first '/', '?' or '#', or to the end of the text.
  const std::size_t end = std::min(uri.find_first_of("/?#", authority), uri.size());
  std::string userInfo;
  std::string hostPort = uri.substr(authority, end - authority);
  if (const auto at = hostPort.rfind('@'); at != std::string::npos) {
    // The user information keeps its '@', so the pieces join back without adding one.
    userInfo = hostPort.substr(0, at + 1);
    hostPort = hostPort.substr(at + 1);
  }
  std::string host = hostPort;
  std::string port;
  if (!hostPort.empty() && hostPort.front() == '[') {
    const auto close = hostPort.find(']');
    // A bracketed IPv6 host keeps its brackets, and the port keeps its leading ':'.
    host = hostPort.substr(0, close == std::string::npos ? hostPort.size() : close + 1);
    if (close != std::string::npos) port = hostPort.substr(close + 1);
  } else if (const auto colon = hostPort.find(':'); colon != std::string::npos) {
    host = hostPort.substr(0, colon);
    port = hostPort.substr(colon);
  }
  // An empty, loopback or unspecified host would point at this machine, not the camera, so the
  // host from the camera address is used instead, bracketed if it is IPv6.
  if (host.empty() || host == "0.0.0.0" || host.compare(0, 4, "127.") == 0 || host == "localhost" ||
      host == "[::1]" || host == "[::]") {
    const bool ipv6 = camera.host.find(':') != std::string::npos;
    host = ipv6 ? "[" + camera.host + "]" : camera.host;
  }
  // User information already in the URI is kept; otherwise the camera's user is added,
  // percent-encoded.
  if (userInfo.empty() && camera.hasUser && !camera.user.empty())
    userInfo = PercentEncoded(camera.user) + ":" + PercentEncoded(camera.password) + "@";
  return uri.substr(0, authority) + userInfo + host + port + uri.substr(end);
}

// Connects, lists the profiles, picks one and asks for its stream address; each step that fails
// copies the client's last failure into resolved and stops.
ResolvedStream ResolveStream(const CameraAddress& address, PictureNeed need, const Cancelled& cancelled) {
  ResolvedStream resolved;
  CameraClient client(address, cancelled);
  if (!client.Connect()) {
    resolved.failure = client.LastFailure();
    return resolved;
  }
  const std::vector<StreamProfile> profiles = client.VideoProfiles();
  if (profiles.empty()) {
    resolved.failure = client.LastFailure();
    return resolved;
  }
  std::optional<StreamProfile> chosen;
  // A profile named in the address must be one the camera listed; otherwise the result fails with
  // kNoProfile and that name as the detail.
  if (!address.profile.empty()) {
    const auto named = std::find_if(profiles.begin(), profiles.end(),
                                    [&](const StreamProfile& p) { return p.token == address.profile; });
    if (named == profiles.end()) {
      resolved.failure = Failure{Failure::Kind::kNoProfile, address.profile};
      return resolved;
    }
    chosen = *named;
  } else {
    chosen = ChooseProfile(profiles, need);
  }
  resolved.profile = *chosen;
  resolved.url = client.StreamUri(*chosen);
  // The chosen profile is returned even when the stream address could not be had, together with
  // the failure.
  if (resolved.url.empty()) resolved.failure = client.LastFailure();
  return resolved;
}

}  // namespace onvif
