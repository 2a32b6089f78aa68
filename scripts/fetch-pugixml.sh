#!/usr/bin/env bash
# Fetches pugixml's Debian source package (once) for the packaged builds,
# which compile it in, and prints the folder of its unpacked source.
# Usage: scripts/fetch-pugixml.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/fetch-debian-source.sh pugixml libpugixml-dev build-pugixml-source >&2
find "$PWD/build-pugixml-source" -mindepth 1 -maxdepth 1 -type d -name 'pugixml-*' | head -n1
