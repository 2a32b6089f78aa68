#!/usr/bin/env bash
# Builds a static, minimal FFmpeg from Debian's own source package for one of
# the packages' executables:
#   windows  64-bit Windows (mingw-w64), HTTPS through Windows' own TLS
#   linux    64-bit Linux that needs only glibc 2.35 or newer, HTTPS through
#            OpenSSL's static libraries
#   macos-arm64, macos-x86_64  macOS 11 or newer, cross-built with Zig
#            (scripts/setup-macos-toolchain.sh), HTTPS through OpenSSL's
#            static libraries of scripts/build-openssl.sh, no Apple framework
# All get the same components; they differ only in the cross compiler, the
# TLS library, the thread library and what glibc 2.36 added (see below).
# The source comes through apt with a private source list, fetched once into
# build-ffmpeg-source/ by scripts/fetch-debian-source.sh and shared by all
# targets. A stamp holding the configure line decides whether a rebuild is
# needed; a finished build is kept in the build cache outside the clone
# (scripts/build-cache.sh), keyed by everything that goes into it.
#
# Usage: scripts/build-ffmpeg.sh windows|linux|macos-arm64|macos-x86_64 [build directory]
#   default build directory: build-windows, build-linux-static, build-macos/arm64,
#   build-macos/x86_64
# The result: <build directory>/ffmpeg (include/, lib/, lib/pkgconfig/,
# configure-line.txt, source-package.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
target=${1:-}
case "$target" in
  windows) default_build=build-windows ;;
  linux) default_build=build-linux-static ;;
  macos-arm64) default_build=build-macos/arm64 ;;
  macos-x86_64) default_build=build-macos/x86_64 ;;
  *) echo "usage: $0 windows|linux|macos-arm64|macos-x86_64 [build directory]" >&2; exit 2 ;;
esac
build=$(realpath -m "${2:-$default_build}")
work=$build/ffmpeg-work
prefix=$build/ffmpeg
source_root=$root/build-ffmpeg-source
source "$root/scripts/build-cache.sh"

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
  macos-*)
    arch=${target#macos-}
    toolchain=$root/build-macos/toolchain
    scripts/setup-macos-toolchain.sh "$toolchain"
    openssl=$build/openssl
    scripts/build-openssl.sh "$target" "$build"
    host="$arch-apple-macos11.0 (Zig $(cat "$toolchain/zig-version.txt"))"
    # The tools by name, so that the configure line names no folder of this machine.
    export PATH=$toolchain/bin:$PATH
    specific=(
      --enable-cross-compile --target-os=darwin --arch="${arch/arm64/aarch64}"
      --cc="macos-$arch-cc" --cxx="macos-$arch-c++" --ar=macos-ar --ranlib=macos-ranlib
      # configure reads symbol names off its test objects: a Mach-O reader.
      --nm=llvm-nm-14
      # OpenSSL's static libraries, found through their .pc files.
      --enable-openssl --pkg-config=pkg-config --pkg-config-flags=--static
      --enable-pthreads
      # No Apple framework can be linked without Apple's SDK; none is wanted.
      --disable-appkit --disable-avfoundation --disable-coreimage --disable-metal
      --disable-audiotoolbox --disable-videotoolbox --disable-securetransport
    )
    # NASM's AVX-512ICL HEVC code gets a relocation that Zig's Mach-O linker crashes on.
    if [ "$arch" = x86_64 ]; then specific+=(--disable-avx512icl); fi
    export PKG_CONFIG_LIBDIR=$openssl/lib/pkgconfig PKG_CONFIG_PATH=
    overrides=()
    ;;
esac
configure_line=("${specific[@]}" "${common[@]}" "${components[@]}")

stamp=$prefix/configure-line.txt
wanted="$(printf '%s\n' "${configure_line[@]}" "${overrides[@]/#/switched off: }")"

# The source package of the FFmpeg the Linux development build uses, through a
# private apt; its version ("ffmpeg 7:5.1.9-0+deb12u1") goes into the packages'
# third-party notice and into the cache key.
scripts/fetch-debian-source.sh ffmpeg libavcodec-dev "$source_root"
source_dir=$(find "$source_root" -mindepth 1 -maxdepth 1 -type d -name 'ffmpeg-*' | head -n1)

# Everything that goes into the build, the folders named alike wherever the clone is.
compiler() {
  case "$target" in
    windows) "$host-gcc-posix" --version | head -n1 ;;
    linux) gcc --version | head -n1; echo "libssl-dev $(dpkg-query -W -f='${Version}' libssl-dev)" ;;
    macos-*) echo "$host"; cat "$openssl/cache-key.txt" ;;
  esac
  nasm --version 2>/dev/null || true
}
scripts=(scripts/build-ffmpeg.sh)
case "$target" in macos-*) scripts+=(cmake/macos/zig-tool.sh) ;; esac
key=$(printf '%s\n' "ffmpeg for $target" "$(cat "$source_root/source-package.txt")" "$wanted" "$(compiler)" \
  "$(cd "$root" && sha256sum "${scripts[@]}")" |
  sed -e "s|$prefix|PREFIX|g" -e "s|$root|ROOT|g")
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && [ "$(cat "$prefix/cache-key.txt" 2>/dev/null)" = "$key" ] &&
   [ -f "$prefix/lib/libavformat.a" ]; then
  echo "FFmpeg for $target is up to date in $prefix"
  exit 0
fi
if build_cache_restore "ffmpeg-$target" "$key" "$prefix"; then exit 0; fi

echo "=== configuring FFmpeg for $target, $host ($(basename "$source_dir"))"
objects=$work/objects
rm -rf "$objects" "$prefix"
mkdir -p "$objects"
start=$(date +%s)
(cd "$objects" && "$source_dir/configure" "${configure_line[@]}" > configure.log 2>&1) ||
  { tail -n 40 "$objects/ffbuild/config.log" >&2; exit 1; }
# configure "passes" even when every link test failed, leaving out what it
# could not link; without these the build would be wrong in silence.
# Zig's compilers are the ones that refuse flags configure passes.
required=()
case "$target" in
  macos-arm64) required=(HAVE_GETADDRINFO HAVE_CLOCK_GETTIME HAVE_PTHREADS HAVE_NEON) ;;
  macos-x86_64) required=(HAVE_GETADDRINFO HAVE_CLOCK_GETTIME HAVE_PTHREADS) ;;
esac
for name in ${required[@]+"${required[@]}"}; do
  grep -qx "#define $name 1" "$objects/config.h" || {
    echo "build-ffmpeg.sh: configure for $target found no $name; its link tests failed (ffbuild/config.log):" >&2
    grep -m 5 -i "error" "$objects/ffbuild/config.log" >&2 || true
    exit 1
  }
done
# A compiler configure does not recognise gets no optimisation flags, and Zig
# then builds in its debug mode, with a trap on every undefined behaviour check.
if [[ "$target" == macos-* ]] && ! grep -q '^CFLAGS=.* -O3' "$objects/ffbuild/config.mak"; then
  echo "build-ffmpeg.sh: configure for $target did not take $host for clang: no -O3 in its CFLAGS" >&2
  exit 1
fi
for function in "${overrides[@]}"; do
  name=HAVE_${function^^}
  sed -i "s/^#define $name 1\$/#define $name 0/" "$objects/config.h"
  sed -i "s/^$name=yes\$/!$name=yes/" "$objects/ffbuild/config.mak"
done
configured=$(date +%s)
jobs=${KEYCAM_JOBS:-$(nproc)}
nice make -C "$objects" -j "$jobs" > "$objects/make.log" 2>&1 || { tail -n 40 "$objects/make.log" >&2; exit 1; }
make -C "$objects" install > "$objects/install.log" 2>&1
# NASM's struc fields become local absolute symbols, which Zig's linker refuses.
case "$target" in macos-*) scripts/macho-drop-absolute-symbols.py "$prefix"/lib/*.a ;; esac
cp "$source_root/source-package.txt" "$prefix/source-package.txt"
# The license texts of the source tree, for the packages' third-party notice.
mkdir -p "$prefix/share/licenses"
cp "$source_dir/COPYING.LGPLv2.1" "$source_dir/LICENSE.md" "$prefix/share/licenses/"
echo "$wanted" > "$stamp"
build_cache_store "ffmpeg-$target" "$key" "$prefix"
done_at=$(date +%s)
echo "FFmpeg for $target built in $prefix: configure $((configured - start)) s, make $((done_at - configured)) s"
