#!/usr/bin/env bash
# The Windows FFmpeg build under its former name: scripts/build-ffmpeg.sh windows.
# Usage: scripts/build-ffmpeg-windows.sh [build directory, default build-windows]
exec "$(dirname "$0")/build-ffmpeg.sh" windows "$@"
