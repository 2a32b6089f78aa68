#pragma once

// Reading what the plugin sent for one key out of the host simulator's record.

#include "fixtures/host/host_simulator.h"

#include <string>
#include <vector>

namespace keys {

// The "state" lines of sendToPropertyInspector, in order.
std::vector<std::string> StatusLines(const std::vector<HostMessage>& messages);
// The "detail" lines (the reason or the stream line under the status), in order.
std::vector<std::string> DetailLines(const std::vector<HostMessage>& messages);
bool IsDetail(const HostMessage& message);
// The settings page's preview of the whole camera picture.
bool IsPreview(const HostMessage& message);
// The messages without the detail lines: index for index what Summary describes.
std::vector<HostMessage> WithoutDetails(const std::vector<HostMessage>& messages);
// The setTitle titles, in order.
std::vector<std::string> Titles(const std::vector<HostMessage>& messages);
// The setImage images, in order.
std::vector<std::string> Images(const std::vector<HostMessage>& messages);

bool IsStatus(const HostMessage& message, const std::string& state);
bool IsTitle(const HostMessage& message, const std::string& title);
bool IsImage(const HostMessage& message);
bool IsIdleImage(const HostMessage& message);
bool IsErrorImage(const HostMessage& message);
// A camera picture: a setImage that is neither built-in picture.
bool IsCameraImage(const HostMessage& message);

// "title:?", "status:&#x25B6; Open ...", "image:idle", "image:error", "image:camera":
// one line per message, for readable sequence checks and failure output. The
// detail lines travel beside these and are left out (see DetailLines).
std::vector<std::string> Summary(const std::vector<HostMessage>& messages);

// Position of the first element equal to wanted at or after from, or -1.
int IndexOf(const std::vector<std::string>& lines, const std::string& wanted, int from = 0);

}  // namespace keys
