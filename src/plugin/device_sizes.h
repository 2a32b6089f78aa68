#pragma once

// The key size of each kind of device the host announces, so that a key's
// camera picture is encoded at its device's native size and not scaled up by
// the host. The kinds are the host's device types (its DeviceType values).
int KeySideForDeviceType(int type);

// A dial's part of the touch strip (the Stream Deck +): the host's layouts draw on this canvas.
inline constexpr int kDialCanvasWidth = 200;
inline constexpr int kDialCanvasHeight = 100;
