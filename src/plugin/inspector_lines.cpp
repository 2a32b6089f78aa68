#include "host/ESDConnectionManager.h"
#include "plugin/MyStreamDeckPlugin.h"
#include "video/key_inbox.h"
#include "plugin/status_texts.h"
#include "support/url_secrets.h"

#include <algorithm>
#include <chrono>
#include <string>

// A settings page shows only what it is sent while it is open, and the host
// opens a fresh one each time a key is selected. So each key's last status and
// detail lines are kept, under the same mutex and for as long as the record,
// and sent again when the page appears. A wait's line is told anew then, with
// the time that is left of the wait.

namespace {

std::string NextTryLine(const std::string& reason, std::chrono::steady_clock::duration left) {
  using std::chrono::milliseconds;
  const auto ms = std::chrono::duration_cast<milliseconds>(left).count();
  // Rounded up, and never "0 s": the try is still to come.
  const long long seconds = std::max<long long>(1, (ms + 999) / 1000);
  return reason + kDetailNextTry + std::to_string(seconds) + kDetailSeconds;
}

}  // namespace

void MyStreamDeckPlugin::ShowDetail(const std::string& text, const std::string& context, std::uint64_t sender) {
  SendInspectorLine(kDetailField, text, context, sender);
}

void MyStreamDeckPlugin::ShowNextTry(const std::string& reason, std::chrono::milliseconds wait,
                                     const std::string& context, std::uint64_t sender) {
  const NextTry nextTry{reason, std::chrono::steady_clock::now() + wait};
  SendInspectorLine(kDetailField, NextTryLine(reason, wait), context, sender, &nextTry);
}

void MyStreamDeckPlugin::SendInspectorLine(const char* field, const std::string& text, const std::string& context,
                                           std::uint64_t sender, const NextTry* nextTry) {
  if (connectionManager == nullptr) return;
  // A camera URL may carry a password; the page may be on a streamed desktop.
  const std::string shown = MaskUrlPasswords(text);
  std::lock_guard<std::mutex> lock(camerasMutex);
  // A superseded worker's line is neither remembered nor sent; the write-time
  // check would drop it anyway, but the memory must not keep it.
  if (!MayShowLocked(context, sender)) return;
  // Remembered and handed over in one locked stretch, so a page that appears
  // meanwhile never gets an older line after a newer one.
  lastInspectorLines[context][field] = shown;
  if (nextTry != nullptr) {
    nextTries[context] = NextTry{MaskUrlPasswords(nextTry->reason), nextTry->at};
  } else if (std::string(field) == kDetailField) {
    nextTries.erase(context);
  }
  connectionManager->SendInspectorLine(kInspectorAction, context, field, shown, sender);
}

void MyStreamDeckPlugin::OnPropertyInspectorDidDisappear(const std::string&, const std::string& context,
                                                         const std::string&) {
  std::lock_guard<std::mutex> lock(camerasMutex);
  openPages.erase(context);
  if (const auto found = cameras.find(context); found != cameras.end() && found->second.inbox)
    found->second.inbox->WantPreview(false);
}

void MyStreamDeckPlugin::OnPropertyInspectorDidAppear(const std::string&, const std::string& context,
                                                      const std::string&) {
  if (connectionManager == nullptr) return;
  std::lock_guard<std::mutex> lock(camerasMutex);
  if (const auto key = cameras.find(context); key != cameras.end()) {
    openPages.insert(context);
    // The preview wants every picture decoded from now on, not from the key's next.
    if (key->second.inbox) key->second.inbox->WantPreview(true);
  }
  const auto found = lastInspectorLines.find(context);
  if (found == lastInspectorLines.end() || cameras.count(context) == 0) return;
  const auto waiting = nextTries.find(context);
  for (const char* field : {kStatusField, kDetailField}) {
    if (!found->second.contains(field)) continue;
    std::string line = found->second[field].get<std::string>();
    if (std::string(field) == kDetailField && waiting != nextTries.end())
      line = NextTryLine(waiting->second.reason, waiting->second.at - std::chrono::steady_clock::now());
    connectionManager->SendInspectorLine(kInspectorAction, context, field, line);
  }
}
