#!/usr/bin/env bash
# Installs the browser tests' npm packages (playwright-core and the host
# vendor's validator, @elgato/cli) exactly as tests/browser/package-lock.json
# pins them, and the ONVIF client that checks the test camera
# (tests/onvif_client, the npm package onvif) as its lock file pins it. Safe to run again: it does nothing while the installed packages
# match the lock file. Chromium itself comes from Debian (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../tests/browser"

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "setup-node: node and npm are needed (Node.js 20 or newer)" >&2
  exit 1
fi
major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$major" -lt 20 ]; then
  echo "setup-node: Node.js $(node --version) is too old; the validator needs 20 or newer" >&2
  exit 1
fi

# npm ci in the current folder unless its packages match its lock file already.
install_locked() {
  local stamp=node_modules/.keycam-package-lock.sha256 wanted
  wanted=$(sha256sum package-lock.json | cut -d' ' -f1)
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    return 0
  fi
  npm ci --no-audit --no-fund --loglevel=error
  echo "$wanted" > "$stamp"
}
install_locked
(cd ../onvif_client && install_locked)
