#pragma once

#include <string>

class CallBackTimer;
class MyStreamDeckPlugin;

// The whole stream life of one key: open, decode, crop, scale, encode, send,
// reconnect. Runs once on its own timer's thread.
class StreamWorker {
public:
  StreamWorker(MyStreamDeckPlugin* plugin, CallBackTimer* ownTimer) : plugin(plugin), ownTimer(ownTimer) {}
  void operator()(const std::string& context) const;

private:
  MyStreamDeckPlugin* plugin;
  CallBackTimer* ownTimer;
};
