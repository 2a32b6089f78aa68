#!/usr/bin/env bash
# Writes the notice of the third-party code inside one package's executable,
# with each license text, taken from the FFmpeg build and from the installed
# Debian packages' copyright files:
#   scripts/third-party-notice.sh windows|linux <FFmpeg prefix> <output file>
# The build scripts put it into the plugin folder as THIRD-PARTY-NOTICES.txt.
set -euo pipefail
target=${1:?usage: third-party-notice.sh windows|linux <FFmpeg prefix> <output file>}
ffmpeg=${2:?FFmpeg prefix missing}
out=${3:?output file missing}

version() { dpkg-query -W -f='${Version}' "$1"; }
copyright() { echo "/usr/share/doc/$1/copyright"; }
for file in "$ffmpeg/configure-line.txt" "$ffmpeg/source-package.txt" "$ffmpeg/share/licenses/COPYING.LGPLv2.1"; do
  [ -f "$file" ] || { echo "third-party-notice.sh: $file is missing (scripts/build-ffmpeg.sh $target)" >&2; exit 1; }
done

# name | Debian package (version and copyright file) | license, as the package's executable holds it
parts=(
  "websocketpp|libwebsocketpp-dev|BSD-3-Clause"
  "Asio (standalone)|libasio-dev|BSL-1.0"
  "JSON for Modern C++ (nlohmann json)|nlohmann-json3-dev|MIT"
)
case "$target" in
  linux)
    executable=keycam
    parts+=(
      "OpenSSL (HTTPS)|libssl-dev|Apache-2.0"
      "GCC's C++ runtime (libstdc++, libgcc)|libstdc++-12-dev|GPL-3.0 with the GCC Runtime Library Exception 3.1"
    )
    extra_texts=(/usr/share/common-licenses/Apache-2.0 /usr/share/common-licenses/GPL-3)
    ;;
  windows)
    executable=keycam.exe
    parts+=(
      "GCC's C++ runtime (libstdc++, libgcc), MinGW-w64 build|g++-mingw-w64-x86-64-posix|GPL-3.0 with the GCC Runtime Library Exception 3.1"
      "MinGW-w64 runtime and winpthreads|mingw-w64-x86-64-dev|ZPL-2.1, MIT, public domain and others (see the text)"
    )
    extra_texts=(/usr/share/common-licenses/GPL-3)
    ;;
  *) echo "third-party-notice.sh: unknown target $target" >&2; exit 2 ;;
esac

{
  echo "Third-party code in $executable"
  echo "================================"
  echo
  echo "This executable, $executable, is keycam (MIT license, see LICENSE in keycam's source)"
  echo "statically linked with the code below, in the versions of the Debian 12 packages it was"
  echo "built from."
  echo
  echo "FFmpeg (libavformat, libavcodec, libavfilter, libswscale, libavutil)"
  echo "  Debian source package: $(cat "$ffmpeg/source-package.txt")"
  echo "  License: GNU Lesser General Public License 2.1 or later (text below)"
  echo "  Built by keycam's scripts/build-ffmpeg.sh $target, static, with this configure line:"
  grep -v '^switched off: ' "$ffmpeg/configure-line.txt" | sed "s|^--prefix=.*|--prefix=BUILD/ffmpeg|" |
    tr '\n' ' ' | fold -s -w 96 | sed 's/^/    /'
  echo
  switched_off=$(sed -n 's/^switched off: //p' "$ffmpeg/configure-line.txt" | tr '\n' ' ')
  if [ -n "$switched_off" ]; then
    echo "  and after configure, so that it runs with glibc 2.35, without: $switched_off"
  fi
  echo
  for part in "${parts[@]}"; do
    IFS='|' read -r name package license <<< "$part"
    echo "$name"
    echo "  Debian package: $package $(version "$package")"
    echo "  License: $license"
    echo
  done
  echo "Corresponding source: FFmpeg's is Debian's source package named above (apt-get source"
  echo "ffmpeg=<version>, or https://snapshot.debian.org); keycam's own source, with the scripts that"
  echo "build FFmpeg and link $executable, comes with keycam, so $executable can be rebuilt and"
  echo "relinked with a changed FFmpeg."
  echo
  echo
  echo "=== FFmpeg: GNU Lesser General Public License 2.1 (COPYING.LGPLv2.1 of its source) ==="
  echo
  cat "$ffmpeg/share/licenses/COPYING.LGPLv2.1"
  for part in "${parts[@]}"; do
    IFS='|' read -r name package license <<< "$part"
    echo
    echo "=== $name: $(copyright "$package") ==="
    echo
    cat "$(copyright "$package")"
  done
  for text in "${extra_texts[@]}"; do
    echo
    echo "=== $(basename "$text") (named by the texts above; Debian's $text) ==="
    echo
    cat "$text"
  done
} > "$out"
