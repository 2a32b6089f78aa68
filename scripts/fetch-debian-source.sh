#!/usr/bin/env bash
# Fetches and unpacks a Debian source package for the third-party builds
# (scripts/build-ffmpeg.sh, scripts/build-openssl.sh) through apt with a
# private source list (derived from the machine's own, see
# scripts/apt-source-lines.sh) and private state, so the machine's apt
# configuration is left as it is and no archive is named here.
# The version: the one the machine's development package was built from
# (dev package given), when apt has that source, else the newest apt has.
#
# A version that apt lists but cannot fetch whole (apt checks each file against
# the .dsc's checksums) is left for the next older one, with a message; the
# script fails, leaving no half-unpacked tree behind, when none can be fetched.
#
# Usage: scripts/fetch-debian-source.sh <source package> <dev package> <folder>
# Unpacks into <folder>/<source package>-<upstream version>/ and writes
# <folder>/source-package.txt ("ffmpeg 7:5.1.9-0+deb12u1"); nothing to do when
# the folder already holds that.
set -euo pipefail
cd "$(dirname "$0")/.."
package=${1:-}
dev_package=${2:-}
folder=${3:-}
if [ -z "$package" ] || [ -z "$dev_package" ] || [ -z "$folder" ]; then
  echo "usage: $0 <source package> <dev package> <folder>" >&2
  exit 2
fi
folder=$(realpath -m "$folder")
fail() { echo "fetch-debian-source.sh: $*" >&2; exit 1; }

unpacked() { find "$folder" -mindepth 1 -maxdepth 1 -type d -name "$package-*" 2>/dev/null | head -n1; }
if [ -f "$folder/source-package.txt" ] && [ -n "$(unpacked)" ]; then exit 0; fi

apt_dir=$folder/apt
apt_private=(
  -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/parts"
  -o Dir::State="$apt_dir/state" -o Dir::Cache="$apt_dir/cache"
  -o Debug::NoLocking=true -o APT::Sandbox::User="$(id -un)"
)
if [ ! -f "$apt_dir/updated" ]; then
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
  scripts/apt-source-lines.sh "$apt_dir/parts"
  : > "$apt_dir/sources.list"
  apt-get "${apt_private[@]}" -q update >&2 || fail "apt could not read the source lists"
  touch "$apt_dir/updated"
fi

versions=$(apt-cache "${apt_private[@]}" showsrc --only-source "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
[ -n "$versions" ] || fail "apt knows no source package $package (are deb-src lines reachable?)"
# Newest first, the development package's own version before all.
ordered=()
for candidate in $versions; do
  at=${#ordered[@]}
  for ((i = 0; i < ${#ordered[@]}; i++)); do
    if dpkg --compare-versions "$candidate" gt "${ordered[i]}"; then at=$i; break; fi
  done
  ordered=("${ordered[@]:0:at}" "$candidate" "${ordered[@]:at}")
done
wanted=$(dpkg-query -W -f='${Version}' "$dev_package" 2>/dev/null || true)
if [ -n "$wanted" ] && grep -qxF -- "$wanted" <<< "$versions"; then
  others=()
  for candidate in "${ordered[@]}"; do [ "$candidate" = "$wanted" ] || others+=("$candidate"); done
  ordered=("$wanted" "${others[@]}")
fi

clean() { find "$folder" -mindepth 1 -maxdepth 1 ! -name apt -exec rm -rf {} +; }
for version in "${ordered[@]}"; do
  echo "=== fetching Debian's $package source package, $version" >&2
  clean
  if (cd "$folder" && apt-get "${apt_private[@]}" -q source "$package=$version" >&2); then
    dsc=$(find "$folder" -maxdepth 1 -name "${package}_*.dsc" | head -n1)
    [ -n "$dsc" ] && [ -n "$(unpacked)" ] || fail "$package=$version was fetched but not unpacked"
    echo "$package $(sed -n 's/^Version: //p' "$dsc")" > "$folder/source-package.txt"
    exit 0
  fi
  # A mirror in the middle of an update lists sources whose files it does not serve yet.
  echo "fetch-debian-source.sh: apt could not fetch $package=$version whole; trying an older version" >&2
done
clean
fail "no version of the $package source package could be fetched whole (tried: ${ordered[*]})"
