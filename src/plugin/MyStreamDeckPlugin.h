#pragma once

#include "host/ESDBasePlugin.h"
#include "platform/launcher.h"
#include "plugin/CameraRecord.h"
#include "plugin/camera_search.h"
#include "plugin/status_texts.h"
#include "video/camera_hub.h"
#include "video/key_reporter.h"
#include "video/timer_reaper.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

class CallBackTimer;

// The camera action. Only the event thread changes cameras, always holding
// camerasMutex; workers read their key's crop under it, which is never held
// while joining a worker. Messages to the host are written by the event
// thread, which asks MayWriteFor first. The stream engine reports each key's
// stream through KeyReporter, which this class turns into status lines,
// titles and pictures.
class MyStreamDeckPlugin : public ESDBasePlugin, public KeyReporter {
public:
  MyStreamDeckPlugin();
  ~MyStreamDeckPlugin() override;

  void OnKeyDown(const std::string& action, const std::string& context, const nlohmann::json& payload,
                 const std::string& device) override;
  void OnKeyUp(const std::string& action, const std::string& context, const nlohmann::json& payload,
               const std::string& device) override;
  // A dial's controls move its window: a turn zooms (pressed: moves it
  // sideways), a push goes back to the whole picture, a tap launches the
  // file as a key's release does. Each change is stored with setSettings.
  void OnDialRotate(const std::string& action, const std::string& context, const nlohmann::json& payload,
                    const std::string& device) override;
  void OnDialDown(const std::string& action, const std::string& context, const nlohmann::json& payload,
                  const std::string& device) override;
  void OnDialUp(const std::string& action, const std::string& context, const nlohmann::json& payload,
                const std::string& device) override;
  void OnTouchTap(const std::string& action, const std::string& context, const nlohmann::json& payload,
                  const std::string& device) override;
  void OnWillAppear(const std::string& action, const std::string& context, const nlohmann::json& payload,
                    const std::string& device) override;
  void OnWillDisappear(const std::string& action, const std::string& context, const nlohmann::json& payload,
                       const std::string& device) override;
  void OnDeviceDidConnect(const std::string& device, const nlohmann::json& deviceInfo) override;
  void OnDeviceDidDisconnect(const std::string& device) override;
  void OnSendToPlugin(const std::string& action, const std::string& context, const nlohmann::json& payload,
                      const std::string& device) override;
  // The host opens a fresh settings page each time; it gets the key's last lines again.
  void OnPropertyInspectorDidAppear(const std::string& action, const std::string& context,
                                    const std::string& device) override;
  // While a key's page is open, its worker sends the page a preview of the
  // whole picture; with the page closed, none is made.
  void OnPropertyInspectorDidDisappear(const std::string& action, const std::string& context,
                                       const std::string& device) override;

  // Retires the key's current worker and starts a new one, on the key's
  // camera (event thread only). The user's Connect (tryAgain) also tries a
  // camera in error again at once, for every key on it. A key without a
  // camera address is left without a worker (null).
  CallBackTimer* ConnectRTSPServer(const std::string& context, bool tryAgain = false);

  // What the stream engine reports for a key's worker (its threads).
  void ReportIdle(const KeyAddress& key) override;
  void ReportStep(const KeyAddress& key, const StreamReport& report) override;
  void ReportPacket(const KeyAddress& key, int n) override;
  void ReportPicture(const KeyAddress& key, std::string base64Jpeg) override;
  void ReportPreview(const KeyAddress& key, std::string base64Jpeg, int width, int height) override;
  KeyView ViewFor(const KeyAddress& key) override;

  // Hand a message to the connection manager; safe from any thread. It is
  // written only if the key still has a record by then and, when a worker
  // sends it (sender: the id of the worker's timer), only while that worker is
  // still the key's current one: a superseded worker can never overwrite what
  // its successor shows.
  void ShowStatus(const std::string& text, const std::string& context, std::uint64_t sender = 0);
  // The line under the status: why the stream failed, or what it is.
  void ShowDetail(const std::string& text, const std::string& context, std::uint64_t sender = 0);
  // The line under the status while the worker waits to try its camera again:
  // the reason, and when the next try comes. A settings page that opens during
  // the wait is told the time left then.
  void ShowNextTry(const std::string& reason, std::chrono::milliseconds wait, const std::string& context,
                   std::uint64_t sender = 0);
  void SendToInspector(const std::string& action, const nlohmann::json& payload, const std::string& context);
  void SetKeyTitle(const std::string& title, const std::string& context, std::uint64_t sender = 0);
  void ShowDefaultImage(int kind, const std::string& context, std::uint64_t sender = 0);
  // The worker's camera picture: base64 JPEG text, sent behind the image prefix.
  void SendKeyImage(const std::string& base64Text, const std::string& context, std::uint64_t sender = 0);

  // The connection manager's last word on a message for context, asked on the
  // event thread just before writing it. sender is the token the message was
  // sent with (0: not a worker's).
  bool MayWriteFor(const std::string& context, std::uint64_t sender);

  std::map<std::string, CameraRecord> cameras;
  std::mutex camerasMutex;

private:
  // Ends retired workers and camera connections off the event thread, which
  // never waits for either (event thread only).
  TimerReaper reaper;
  // Keys on the same camera share its connection (event thread only).
  CameraHub cameraHub{reaper};
  // The settings pages' searches for cameras and their streams (event thread only).
  CameraSearch cameraSearch{reaper, [this](const std::string& context, const nlohmann::json& payload) {
                              SendToInspector(kInspectorAction, payload, context);
                            }};

  struct NextTry {
    std::string reason;
    std::chrono::steady_clock::time_point at;
  };

  // Masks URL passwords, remembers the line for the key and sends it as
  // {field: text}. A detail line with nextTry is a wait's, told anew on replay.
  void SendInspectorLine(const char* field, const std::string& text, const std::string& context,
                         std::uint64_t sender, const NextTry* nextTry = nullptr);
  // Whether context has a record and, for a worker's message, sender is its
  // current worker. The caller holds camerasMutex.
  bool MayShowLocked(const std::string& context, std::uint64_t sender) const;
  // Sets every key's cell in its camera's block of keys on its device (no
  // columns while the key spans none), after keys came, went or changed. The
  // caller holds camerasMutex.
  void PlaceBlocksLocked();
  // A settings page's question about the cameras on the network; true when payload is one.
  bool HandleCameraSearch(const std::string& context, const nlohmann::json& payload) {
    return cameraSearch.Handle(context, payload);
  }
  // Shows a key that no camera address is left for: the idle picture, no title, no lines.
  void ShowNoCamera(const std::string& context);
  // Whether context is a dial, whose pictures and title go to its part of the touch strip.
  bool OnDial(const std::string& context);
  // Stores a dial's window, changed by its controls, with the host: the
  // settings the event carried, with the record's zoom, x and y.
  void StoreWindow(const std::string& context, const nlohmann::json& payload);
  // How a key's launch of file went: the alert and the detail line on a
  // failure, and the settings page's word either way (the launcher's thread).
  void TellLaunch(const std::string& context, const std::string& file, const std::string& failure);

  // Per key, the last line sent under each payload field ("state", "detail");
  // guarded by camerasMutex and erased together with the key's record.
  std::map<std::string, nlohmann::json> lastInspectorLines;
  // The kind of each device the host has announced and not taken back,
  // by device id; guarded by camerasMutex.
  std::map<std::string, int> deviceTypes;
  // Per key whose last detail line is a wait's: its reason and when the wait
  // ends. Guarded and erased like lastInspectorLines.
  std::map<std::string, NextTry> nextTries;
  // Keys whose settings page is open; guarded by camerasMutex.
  std::set<std::string> openPages;
  // Starts the keys' files off the event thread. Last, so it goes first: its
  // thread may be telling a key how its launch went.
  Launcher launcher;
};
