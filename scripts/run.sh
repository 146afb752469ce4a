#!/usr/bin/env bash
# The program's main job on this machine: builds the connector and runs it. With no arguments it
# reads the shipped sample sale screen as a captured POS window and prints the cart it shows;
# any arguments are passed to the program instead (for instance --read sicar on a desktop with
# the POS window open). Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target mercavo-connector >/dev/null
if (($# == 0)); then
  set -- --ocr-image samples/venta-sicar.png sicar
fi
exec ./build/mercavo-connector "$@"
