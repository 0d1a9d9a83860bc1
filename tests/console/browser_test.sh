#!/usr/bin/env bash
# Runs the console's browser test: installs playwright-core (pinned in
# package-lock.json; it downloads no browser) under the build folder and
# drives Debian's chromium (CHROMIUM, else the one on PATH). Exits 77 (skip)
# only when chromium or npm cannot be had.
set -uo pipefail
BUILD=${1:?usage: browser_test.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
browser=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$browser" ] && [ -x "$browser" ] || { echo "SKIP: no chromium (set CHROMIUM or install Debian's chromium)"; exit 77; }
command -v node >/dev/null && command -v npm >/dev/null || { echo "SKIP: node and npm are needed"; exit 77; }

modules=$BUILD/console-test-npm
if ! cmp -s "$here/package-lock.json" "$modules/package-lock.json" || [ ! -d "$modules/node_modules/playwright-core" ]; then
  mkdir -p "$modules"
  cp "$here/package.json" "$here/package-lock.json" "$modules/"
  # The cache stays under the build folder; no install script runs.
  if ! (cd "$modules" && npm ci --ignore-scripts --no-audit --no-fund --cache "$modules/.npm-cache" >npm.log 2>&1); then
    cat "$modules/npm.log"
    echo "SKIP: playwright-core could not be installed with npm"
    exit 77
  fi
fi
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
NODE_PATH=$modules/node_modules exec node "$here/browser_test.js" "$BUILD" "$browser" "$BUILD/console-screenshot.png"
