# Sourced by the third-party build scripts: a cache of finished builds
# outside the clone, so that CI from a fresh clone need not rebuild FFmpeg and
# OpenSSL while nothing that goes into them has changed. An entry is found by
# the hash of its key text, which the caller makes of everything that goes
# into the build: the source package's version, the configure line, the
# compiler's version and the build scripts themselves.
#   KEYCAM_BUILD_CACHE  the cache folder (default /var/cache/keycam); empty: no cache
# A folder that cannot be written is no cache either: the build just runs.
build_cache_root=${KEYCAM_BUILD_CACHE-/var/cache/keycam}

build_cache_usable() {
  [ -n "$build_cache_root" ] && mkdir -p "$build_cache_root" 2>/dev/null && [ -w "$build_cache_root" ]
}

build_cache_file() { echo "$build_cache_root/$1-$(sha256sum <<< "$2" | cut -c1-24).tar"; }

# build_cache_restore NAME KEY PREFIX: fills PREFIX from the cache; fails on a miss.
# The pkg-config files and the configure line name the folder they were built
# in (the prefix's parent, where FFmpeg's also finds OpenSSL), so they are
# moved to this one.
build_cache_restore() {
  local name=$1 key=$2 prefix=$3
  build_cache_usable || return 1
  local file
  file=$(build_cache_file "$name" "$key")
  [ -f "$file" ] || return 1
  rm -rf "$prefix"
  mkdir -p "$prefix"
  if ! tar -xf "$file" -C "$prefix" || [ "$(cat "$prefix/cache-key.txt" 2>/dev/null)" != "$key" ]; then
    rm -rf "$prefix"
    return 1
  fi
  local built_in
  built_in=$(dirname "$(cat "$prefix/cache-prefix.txt")")
  if [ "$built_in" != "$(dirname "$prefix")" ]; then
    find "$prefix" \( -name '*.pc' -o -name configure-line.txt \) -exec sed -i "s|$built_in/|$(dirname "$prefix")/|g" {} +
    echo "$prefix" > "$prefix/cache-prefix.txt"
  fi
  echo "$name: taken from the build cache, $file"
}

# build_cache_store NAME KEY PREFIX: keeps PREFIX as the one entry of NAME.
build_cache_store() {
  local name=$1 key=$2 prefix=$3
  echo "$key" > "$prefix/cache-key.txt"
  echo "$prefix" > "$prefix/cache-prefix.txt"
  build_cache_usable || return 0
  local file
  file=$(build_cache_file "$name" "$key")
  rm -f "$build_cache_root/$name"-*.tar
  tar -cf "$file.partial" -C "$prefix" . && mv "$file.partial" "$file" || rm -f "$file.partial"
}
