#!/usr/bin/env bash
# Builds OpenSSL's static libraries for the macOS executable, one
# architecture at a time, from Debian's own source package (fetched once into
# build-openssl-source/ by scripts/fetch-debian-source.sh). FFmpeg takes its
# HTTPS from them, as in the Linux package.
#   macos-arm64, macos-x86_64  Zig's compilers (scripts/setup-macos-toolchain.sh)
# CommonCrypto's headers are not there to cross-build with, so OpenSSL's
# random numbers come from the kernel (getentropy) instead of
# CCRandomGenerateBytes: -DOPENSSL_NO_APPLE_CRYPTO_RANDOM.
#
# Usage: scripts/build-openssl.sh macos-arm64|macos-x86_64 [build directory]
#   default build directory: build-macos/arm64, build-macos/x86_64
# The result: <build directory>/openssl (include/, lib/libssl.a, lib/libcrypto.a,
# lib/pkgconfig/, configure-line.txt, source-package.txt, share/licenses/).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
target=${1:-}
case "$target" in
  macos-arm64) arch=arm64; openssl_target=darwin64-arm64-cc ;;
  macos-x86_64) arch=x86_64; openssl_target=darwin64-x86_64-cc ;;
  *) echo "usage: $0 macos-arm64|macos-x86_64 [build directory]" >&2; exit 2 ;;
esac
build=$(realpath -m "${2:-build-macos/$arch}")
prefix=$build/openssl
objects=$build/openssl-work
source_root=$root/build-openssl-source
toolchain=$root/build-macos/toolchain
source "$root/scripts/build-cache.sh"

scripts/setup-macos-toolchain.sh "$toolchain"
# The tools by name, so that the configure line names no folder of this machine.
export PATH=$toolchain/bin:$PATH
configure_line=(
  "$openssl_target" --prefix="$prefix" --libdir=lib
  # Certificates where macOS keeps its own bundle (/etc/ssl/cert.pem).
  --openssldir=/etc/ssl
  # Static libraries only, providers built in; the command-line tool and the tests are not needed.
  no-shared no-module no-tests
  -DOPENSSL_NO_APPLE_CRYPTO_RANDOM
  CC="macos-$arch-cc" AR=macos-ar RANLIB=macos-ranlib
)
# The source is fetched (a few seconds) even when the cache holds the build: its version is part of the key.
scripts/fetch-debian-source.sh openssl libssl-dev "$source_root"
source_package=$(cat "$source_root/source-package.txt")
# The folders are named alike wherever the clone is, so that another clone finds the entry.
key=$(printf '%s\n' "openssl for $target" "$source_package" "${configure_line[@]}" \
  "zig $(cat "$toolchain/zig-version.txt")" \
  "$(cd "$root" && sha256sum scripts/build-openssl.sh cmake/macos/zig-tool.sh)" |
  sed -e "s|$toolchain|TOOLCHAIN|g" -e "s|$prefix|PREFIX|g")

stamp=$prefix/cache-key.txt
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ] && [ -f "$prefix/lib/libcrypto.a" ]; then
  echo "OpenSSL for $target is up to date in $prefix"
  exit 0
fi
if build_cache_restore "openssl-$target" "$key" "$prefix"; then exit 0; fi

source_dir=$(find "$source_root" -mindepth 1 -maxdepth 1 -type d -name 'openssl-*' | head -n1)
echo "=== configuring OpenSSL for $target ($(basename "$source_dir"))"
rm -rf "$objects" "$prefix"
mkdir -p "$objects"
start=$(date +%s)
(cd "$objects" && "$source_dir/Configure" "${configure_line[@]}" > configure.log 2>&1) ||
  { tail -n 40 "$objects/configure.log" >&2; exit 1; }
jobs=${KEYCAM_JOBS:-$(nproc)}
nice make -C "$objects" -j "$jobs" build_libs > "$objects/make.log" 2>&1 || { tail -n 40 "$objects/make.log" >&2; exit 1; }
make -C "$objects" install_dev > "$objects/install.log" 2>&1 || { tail -n 40 "$objects/install.log" >&2; exit 1; }
printf '%s\n' "${configure_line[@]}" > "$prefix/configure-line.txt"
cp "$source_root/source-package.txt" "$prefix/source-package.txt"
mkdir -p "$prefix/share/licenses"
cp "$source_dir/LICENSE.txt" "$prefix/share/licenses/"
build_cache_store "openssl-$target" "$key" "$prefix"
echo "OpenSSL for $target built in $prefix in $(($(date +%s) - start)) s"
