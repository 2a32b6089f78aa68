#pragma once

class CameraSource;

// The connection attempts of one camera, on its connection's thread: open,
// probe, set up the decoder, stream, and try again as the reconnect policy
// says, reporting every step to the camera's keys. Returns once the
// connection is given up.
void RunConnection(CameraSource& source);
