#!/usr/bin/env bash
# Builds the web interface in ui/ into ui/dist/: installs its npm packages from the lockfile
# when node_modules is missing or older than package-lock.json, then runs the page's build.
set -euo pipefail
cd "$(dirname "$0")/../ui"
if [[ ! -d node_modules || package-lock.json -nt node_modules ]]; then
  npm ci --no-audit --no-fund
  touch node_modules
fi
npm run build
