#!/usr/bin/env bash
# Builds FFmpeg for 64-bit Windows from Debian's own source package: static,
# minimal libraries with what cameras use, into build-windows/ffmpeg.
# The source comes through apt with a private source list and private state,
# so the machine's apt configuration is left as it is. A stamp holding the
# configure line decides whether a rebuild is needed.
#
# Usage: scripts/build-ffmpeg-windows.sh [build directory, default build-windows]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${1:-build-windows}")
work=$build/ffmpeg-work
prefix=$build/ffmpeg
host=x86_64-w64-mingw32

components=(
  # RTSP with its RTP/SDP over TCP and UDP; HTTP and HTTPS through Windows' own TLS.
  --enable-demuxer=rtsp,rtp,sdp
  --enable-protocol=file,tcp,udp,rtp,http,https,httpproxy,tls
  --enable-schannel
  # MJPEG cameras, plain and multipart.
  --enable-demuxer=mjpeg,mpjpeg
  # The common file containers.
  --enable-demuxer=mov,matroska,mpegts,flv,avi
  --enable-decoder=mjpeg,h264,hevc,mpeg4
  --enable-parser=mjpeg,h264,hevc,mpeg4video
  --enable-encoder=mjpeg
  --enable-filter=buffer,buffersink,crop
)
configure_line=(
  --prefix="$prefix" --enable-cross-compile --target-os=mingw32 --arch=x86_64
  --cross-prefix="$host-" --cc="$host-gcc-posix" --cxx="$host-g++-posix" --pkg-config=false
  --enable-static --disable-shared --disable-programs --disable-doc --disable-debug
  # Nothing from the build machine sneaks in; only what is named here.
  --disable-autodetect --disable-everything
  --disable-avdevice --disable-swresample --disable-postproc
  # std::thread in keycam already needs winpthreads; FFmpeg shares them.
  --disable-w32threads --enable-pthreads
  --enable-avcodec --enable-avformat --enable-avfilter --enable-swscale --enable-network
  "${components[@]}"
)

stamp=$prefix/configure-line.txt
wanted="$(printf '%s\n' "${configure_line[@]}")"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && [ -f "$prefix/lib/libavformat.a" ]; then
  echo "FFmpeg for Windows is up to date in $prefix"
  exit 0
fi

# The source package of the FFmpeg the Linux build uses, through a private apt.
apt_dir=$work/apt
mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
cat > "$apt_dir/sources.list" <<'LIST'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
LIST
apt_private=(
  -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/parts"
  -o Dir::State="$apt_dir/state" -o Dir::Cache="$apt_dir/cache"
  -o Debug::NoLocking=true -o APT::Sandbox::User="$(id -un)"
)
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'ffmpeg-*' | head -n1)
if [ -z "$source_dir" ] || [ ! -x "$source_dir/configure" ]; then
  echo "=== fetching Debian's FFmpeg source package"
  apt-get "${apt_private[@]}" -q update
  # The same upstream version as the Linux development files, when apt has it.
  version=$(dpkg-query -W -f='${Version}' libavcodec-dev 2>/dev/null || true)
  package=ffmpeg
  if [ -n "$version" ] && apt-get "${apt_private[@]}" -q --print-uris source "ffmpeg=$version" >/dev/null 2>&1; then
    package="ffmpeg=$version"
  fi
  (cd "$work" && apt-get "${apt_private[@]}" -q source "$package")
  source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'ffmpeg-*' | head -n1)
fi

echo "=== configuring FFmpeg for $host ($(basename "$source_dir"))"
objects=$work/objects
rm -rf "$objects" "$prefix"
mkdir -p "$objects"
start=$(date +%s)
(cd "$objects" && "$source_dir/configure" "${configure_line[@]}" > configure.log 2>&1) ||
  { tail -n 40 "$objects/ffbuild/config.log" >&2; exit 1; }
configured=$(date +%s)
jobs=${KEYCAM_JOBS:-$(nproc)}
make -C "$objects" -j "$jobs" > "$objects/make.log" 2>&1 || { tail -n 40 "$objects/make.log" >&2; exit 1; }
make -C "$objects" install > "$objects/install.log" 2>&1
echo "$wanted" > "$stamp"
done_at=$(date +%s)
echo "FFmpeg for Windows built in $prefix: configure $((configured - start)) s, make $((done_at - configured)) s"
