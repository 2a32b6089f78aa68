#!/usr/bin/env bash
# Writes the source-package entries of this machine's own apt configuration
# into a folder, for a private apt that fetches Debian source packages from
# the same mirror or proxy the machine uses:
#   deb822 files (/etc/apt/sources.list.d/*.sources): "Types: deb-src"
#   one-line files (/etc/apt/sources.list, /etc/apt/sources.list.d/*.list):
#       "deb" turned into "deb-src"
# Only the entries of this Debian release (suites named after its codename,
# such as bookworm, bookworm-updates, bookworm-security) are kept: other
# repositories seldom publish source packages.
#
# Usage: scripts/apt-source-lines.sh <folder>  (writes <folder>/machine.sources
# and <folder>/machine.list; fails if neither holds an entry)
set -euo pipefail
out=${1:?usage: apt-source-lines.sh <folder>}
mkdir -p "$out"
# KEYCAM_APT_ETC and KEYCAM_APT_CODENAME stand in for /etc/apt and the release in the tests.
codename=${KEYCAM_APT_CODENAME:-$(. /etc/os-release && echo "${VERSION_CODENAME:-}")}
if [ -z "$codename" ]; then
  echo "apt-source-lines.sh: /etc/os-release names no release codename" >&2
  exit 1
fi
etc=${KEYCAM_APT_ETC:-/etc/apt}

shopt -s nullglob
deb822=("$etc"/sources.list.d/*.sources)
one_line=()
[ -f "$etc/sources.list" ] && one_line+=("$etc/sources.list")
one_line+=("$etc"/sources.list.d/*.list)

: > "$out/machine.sources"
if ((${#deb822[@]})); then
  # One stanza per paragraph. Continuation lines (a leading blank) stay with their field.
  awk -v codename="$codename" '
    function ours(suite) { return suite == codename || index(suite, codename "-") == 1 }
    BEGIN { RS = ""; FS = "\n" }
    {
      binary = 0; enabled = 1; suites = ""; body = ""
      for (i = 1; i <= NF; i++) {
        line = $i
        if (line ~ /^#/) continue
        if (tolower(line) ~ /^types:/) {
          n = split(substr(line, 7), types, /[ \t]+/)
          for (t = 1; t <= n; t++) if (types[t] == "deb") binary = 1
          continue
        }
        if (tolower(line) ~ /^enabled:/) { if (tolower(line) ~ /no/) enabled = 0; continue }
        if (tolower(line) ~ /^suites:/) {
          n = split(substr(line, 8), list, /[ \t]+/)
          for (s = 1; s <= n; s++) if (list[s] != "" && ours(list[s])) suites = suites " " list[s]
          continue
        }
        body = body line "\n"
      }
      if (binary && enabled && suites != "") printf "Types: deb-src\nSuites:%s\n%s\n", suites, body
    }' "${deb822[@]}" >> "$out/machine.sources"
fi

: > "$out/machine.list"
if ((${#one_line[@]})); then
  awk -v codename="$codename" '
    function ours(suite) { return suite == codename || index(suite, codename "-") == 1 }
    /^[ \t]*deb[ \t]/ {
      rest = $0
      sub(/^[ \t]*deb[ \t]+/, "", rest)
      options = ""
      if (substr(rest, 1, 1) == "[") {
        close_at = index(rest, "]")
        options = substr(rest, 1, close_at) " "
        rest = substr(rest, close_at + 1)
        sub(/^[ \t]+/, "", rest)
      }
      n = split(rest, words, /[ \t]+/)
      if (n >= 2 && ours(words[2])) print "deb-src " options rest
    }' "${one_line[@]}" >> "$out/machine.list"
fi

if [ ! -s "$out/machine.sources" ] && [ ! -s "$out/machine.list" ]; then
  echo "apt-source-lines.sh: no $codename entries in $etc's source lists" >&2
  exit 1
fi
# apt reads only files with content; an empty one would only warn.
[ -s "$out/machine.sources" ] || rm "$out/machine.sources"
[ -s "$out/machine.list" ] || rm "$out/machine.list"
