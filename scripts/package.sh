#!/usr/bin/env bash
# Builds both packages into dist/, setting the machine up first:
#   dist/windows/dev.keycam.camera.streamDeckPlugin  the Windows plugin (one static keycam.exe),
#       validated and packed by the host vendor's own tool
#   dist/linux/dev.keycam.camera.streamDeckPlugin    for hosts that run native Linux plugins (one
#       keycam that needs only glibc 2.35 or newer), checked by scripts/check-linux-package.mjs
#       (the vendor's validator refuses "linux")
# Each carries THIRD-PARTY-NOTICES.txt, the notice of the code inside its executable.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/setup.sh

scripts/build-windows.sh keycam_bundle
scripts/build-linux-static.sh keycam_linux_bundle
windows_folder=build-windows/dev.keycam.camera.sdPlugin
linux_folder=build-linux-static/linux/dev.keycam.camera.sdPlugin

# The vendor's tool, offline, with its cache in a throw-away home.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
streamdeck() { HOME="$home" NO_COLOR=1 tests/browser/node_modules/.bin/streamdeck "$@" --no-update-check; }

rm -rf dist/windows dist/linux
mkdir -p dist/windows dist/linux
streamdeck validate "$windows_folder"
streamdeck pack --no-file-list -f -o dist/windows "$windows_folder"

stage=$home/linux
mkdir -p "$stage"
cp -r "$linux_folder" "$stage/"
node scripts/check-linux-package.mjs "$stage/dev.keycam.camera.sdPlugin"
# The same kind of zip archive, with the executable's run bit kept.
(cd "$stage" && python3 -m zipfile -c "$root/dist/linux/dev.keycam.camera.streamDeckPlugin" dev.keycam.camera.sdPlugin/)

echo
echo "Packages:"
ls -l dist/windows/*.streamDeckPlugin dist/linux/*.streamDeckPlugin
