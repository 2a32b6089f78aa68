#!/usr/bin/env bash
# Builds a static, minimal FFmpeg from Debian's own source package for one of
# the packages' executables:
#   windows  64-bit Windows (mingw-w64), HTTPS through Windows' own TLS
#   linux    64-bit Linux that needs only glibc 2.35 or newer, HTTPS through
#            OpenSSL's static libraries
# Both get the same components; they differ only in the cross compiler, the
# TLS library, the thread library and what glibc 2.36 added (see below).
# The source comes through apt with a private source list (derived from the
# machine's own, see scripts/apt-source-lines.sh) and private state, so the
# machine's apt configuration is left as it is. The source is fetched once
# into build-ffmpeg-source/ and shared by both targets. A stamp holding the
# configure line decides whether a rebuild is needed.
#
# Usage: scripts/build-ffmpeg.sh windows|linux [build directory]
#   default build directory: build-windows, build-linux-static
# The result: <build directory>/ffmpeg (include/, lib/, lib/pkgconfig/,
# configure-line.txt, source-package.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
target=${1:-}
case "$target" in
  windows) default_build=build-windows ;;
  linux) default_build=build-linux-static ;;
  *) echo "usage: $0 windows|linux [build directory]" >&2; exit 2 ;;
esac
build=$(realpath -m "${2:-$default_build}")
work=$build/ffmpeg-work
prefix=$build/ffmpeg
source_root=$root/build-ffmpeg-source

components=(
  # RTSP with its RTP/SDP over TCP and UDP; HTTP and HTTPS.
  --enable-demuxer=rtsp,rtp,sdp
  --enable-protocol=file,tcp,udp,rtp,http,https,httpproxy,tls
  # MJPEG cameras, plain and multipart, and a still camera's single JPEG.
  --enable-demuxer=mjpeg,mpjpeg,image_jpeg_pipe
  # The common file containers.
  --enable-demuxer=mov,matroska,mpegts,flv,avi
  --enable-decoder=mjpeg,h264,hevc,mpeg4
  --enable-parser=mjpeg,h264,hevc,mpeg4video
  --enable-encoder=mjpeg
  --enable-filter=buffer,buffersink,crop
)
common=(
  --prefix="$prefix"
  --enable-static --disable-shared --disable-programs --disable-doc --disable-debug
  # Nothing from the build machine sneaks in; only what is named here.
  --disable-autodetect --disable-everything
  --disable-avdevice --disable-swresample --disable-postproc
  --enable-avcodec --enable-avformat --enable-avfilter --enable-swscale --enable-network
)
# glibc 2.36 functions that configure would find on Debian 12 and that older
# glibc lacks; switched off in the configured build so the Linux keycam runs
# with glibc 2.35 (Ubuntu 22.04). FFmpeg falls back to what older glibc has.
glibc_236_functions=(arc4random)
case "$target" in
  windows)
    host=x86_64-w64-mingw32
    specific=(
      --enable-cross-compile --target-os=mingw32 --arch=x86_64
      --cross-prefix="$host-" --cc="$host-gcc-posix" --cxx="$host-g++-posix" --pkg-config=false
      # Windows' own TLS: nothing to ship.
      --enable-schannel
      # std::thread in keycam already needs winpthreads; FFmpeg shares them.
      --disable-w32threads --enable-pthreads
    )
    overrides=()
    ;;
  linux)
    host=$(gcc -dumpmachine)
    specific=(
      # Linked into a position-independent executable.
      --enable-pic
      # OpenSSL's static libraries from libssl-dev, found through its .pc files.
      --enable-openssl --pkg-config-flags=--static
      --enable-pthreads
    )
    overrides=("${glibc_236_functions[@]}")
    ;;
esac
configure_line=("${specific[@]}" "${common[@]}" "${components[@]}")

stamp=$prefix/configure-line.txt
wanted="$(printf '%s\n' "${configure_line[@]}" "${overrides[@]/#/switched off: }")"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && [ -f "$prefix/lib/libavformat.a" ]; then
  echo "FFmpeg for $target is up to date in $prefix"
  exit 0
fi

# The source package of the FFmpeg the Linux development build uses, through a private apt.
source_dir=$(find "$source_root" -mindepth 1 -maxdepth 1 -type d -name 'ffmpeg-*' 2>/dev/null | head -n1 || true)
if [ -z "$source_dir" ] || [ ! -x "$source_dir/configure" ] || [ ! -f "$source_root/source-package.txt" ]; then
  echo "=== fetching Debian's FFmpeg source package"
  rm -rf "$source_root"
  apt_dir=$source_root/apt
  mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
  scripts/apt-source-lines.sh "$apt_dir/parts"
  : > "$apt_dir/sources.list"
  apt_private=(
    -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/parts"
    -o Dir::State="$apt_dir/state" -o Dir::Cache="$apt_dir/cache"
    -o Debug::NoLocking=true -o APT::Sandbox::User="$(id -un)"
  )
  apt-get "${apt_private[@]}" -q update
  # The same version as the Linux development files, when apt has it.
  version=$(dpkg-query -W -f='${Version}' libavcodec-dev 2>/dev/null || true)
  package=ffmpeg
  if [ -n "$version" ] && apt-get "${apt_private[@]}" -q --print-uris source "ffmpeg=$version" >/dev/null 2>&1; then
    package="ffmpeg=$version"
  fi
  (cd "$source_root" && apt-get "${apt_private[@]}" -q source "$package")
  source_dir=$(find "$source_root" -mindepth 1 -maxdepth 1 -type d -name 'ffmpeg-*' | head -n1)
  # "ffmpeg 7:5.1.9-0+deb12u1": for the packages' third-party notice.
  dsc=$(find "$source_root" -maxdepth 1 -name 'ffmpeg_*.dsc' | head -n1)
  echo "ffmpeg $(sed -n 's/^Version: //p' "$dsc")" > "$source_root/source-package.txt"
fi

echo "=== configuring FFmpeg for $target, $host ($(basename "$source_dir"))"
objects=$work/objects
rm -rf "$objects" "$prefix"
mkdir -p "$objects"
start=$(date +%s)
(cd "$objects" && "$source_dir/configure" "${configure_line[@]}" > configure.log 2>&1) ||
  { tail -n 40 "$objects/ffbuild/config.log" >&2; exit 1; }
for function in "${overrides[@]}"; do
  name=HAVE_${function^^}
  sed -i "s/^#define $name 1\$/#define $name 0/" "$objects/config.h"
  sed -i "s/^$name=yes\$/!$name=yes/" "$objects/ffbuild/config.mak"
done
configured=$(date +%s)
jobs=${KEYCAM_JOBS:-$(nproc)}
nice make -C "$objects" -j "$jobs" > "$objects/make.log" 2>&1 || { tail -n 40 "$objects/make.log" >&2; exit 1; }
make -C "$objects" install > "$objects/install.log" 2>&1
cp "$source_root/source-package.txt" "$prefix/source-package.txt"
# The license texts of the source tree, for the packages' third-party notice.
mkdir -p "$prefix/share/licenses"
cp "$source_dir/COPYING.LGPLv2.1" "$source_dir/LICENSE.md" "$prefix/share/licenses/"
echo "$wanted" > "$stamp"
done_at=$(date +%s)
echo "FFmpeg for $target built in $prefix: configure $((configured - start)) s, make $((done_at - configured)) s"
