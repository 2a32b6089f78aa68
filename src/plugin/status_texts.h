#pragma once

// Every text that keycam shows a user: property inspector status lines, key
// titles and the worker's console lines. The character references are HTML.

inline constexpr char kStatusOpen[] = "&#x25B6; Open ";
inline constexpr char kStatusConnected[] = "&#x25B6; Connected! Fetching data, please wait ";
inline constexpr char kStatusFindingVideo[] = "&#x25B6; Finding video...";
inline constexpr char kStatusFoundVideo[] = "Found video";
inline constexpr char kStatusCodecOpened[] = "&#x25B6; Codec is opened.";
inline constexpr char kStatusStreaming[] = "&#x25B6; Streaming... ";
inline constexpr char kStatusStreamingDot1[] = "&#x25B6; Streaming . ";
inline constexpr char kStatusStreamingDot2[] = "&#x25B6; Streaming .. ";
inline constexpr char kStatusStreamingDot3[] = "&#x25B6; Streaming ... ";
inline constexpr char kStatusWaitBefore[] = "&#x2753; Wait for a while then reconnect (";
inline constexpr char kStatusWaitAfter[] = ") ...";

inline constexpr char kErrorOpen[] = "&#x26A0; Couldn't open input stream.";
inline constexpr char kErrorStreamInfo[] = "&#x26A0; Couldn't find stream information.";
inline constexpr char kErrorNoVideo[] = "&#x26A0; Didn't find a video stream.";
inline constexpr char kErrorNoCodec[] = "&#x26A0; Codec not found.";
inline constexpr char kErrorCodecOpen[] = "&#x26A0; Could not open codec.";
inline constexpr char kErrorConnectionLost[] = "&#x26A0; Connection lost. Try to reconnect ...\n";
inline constexpr char kErrorUnreadable[] = "&#x26A0; Unable to read the stream! \n";
inline constexpr char kErrorDecode[] = "&#x26A0; Decode frame Error\n";
// The key's own worker failed; Connect starts a new one.
inline constexpr char kErrorKeyStopped[] = "&#x26A0; The key stopped. Connect starts it again.";

inline constexpr char kInspectorAction[] = "error";
// Payload fields of the inspector messages: the status line, and the line under it.
inline constexpr char kStatusField[] = "state";
inline constexpr char kDetailField[] = "detail";
// The whole camera picture while the key's page is open, with the key's crop window.
inline constexpr char kPreviewField[] = "preview";
inline constexpr char kPreviewPrefix[] = "data:image/jpeg;base64,";

// A still camera's lines: "Snapshot every 2 s", and "Last picture 10:42:05".
inline constexpr char kStatusSnapshotBefore[] = "Snapshot every ";
inline constexpr char kStatusSnapshotAfter[] = " s";
inline constexpr char kDetailLastPicture[] = "Last picture ";

// The detail line while an onvif:// camera is asked for its stream's address, in UTF-8.
inline constexpr char kDetailAskingCamera[] = "Asking the camera for its stream\u2026";

// The detail line of a key that waits to try its camera again, in UTF-8:
// "Connection refused · next try in 20 s".
inline constexpr char kDetailNextTry[] = " \u00B7 next try in ";
inline constexpr char kDetailSeconds[] = " s";

// The detail line of a key whose file could not be launched:
// "Couldn't open /usr/bin/viewer: No such file or directory".
inline constexpr char kDetailCouldntOpen[] = "Couldn't open ";
inline constexpr char kDetailReasonSeparator[] = ": ";
// Sent to the settings page on each release that launches a file, as
// {"launch": {"ok": true}} or {"launch": {"ok": false, "reason": "..."}}: the
// page shows a failure beside the file until the next release tells again.
inline constexpr char kLaunchField[] = "launch";

inline constexpr char kTitleProblem[] = "?";
inline constexpr char kTitleConnecting[] = "..";
inline constexpr char kTitleNone[] = "";
