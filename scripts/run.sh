#!/usr/bin/env bash
# The program's main job on this machine: builds the connector and runs its most complete mode.
# Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target mercavo-connector
exec ./build/mercavo-connector "$@"
