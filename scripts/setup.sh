#!/usr/bin/env bash
# Installs every Debian package that the build, the program and the tests need.
# Safe to run again: apt-get only installs what is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-19 libclang-rt-19-dev clang-format
  # libraries
  libfmt-dev libicu-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev
  libpng-dev libbrotli-dev libtesseract-dev libleptonica-dev
  tesseract-ocr tesseract-ocr-spa tesseract-ocr-eng
  libx11-dev libxcomposite-dev libxext-dev libxrender-dev libxfixes-dev
  libgtk-3-dev
  # the desktop program: the web view, the tray menu over D-Bus, a private session bus in tests
  libwebkit2gtk-4.1-dev libdbusmenu-glib-dev dbus
  # the X desktop: damage reports tell when a window newly redirected for capture has repainted
  libxdamage-dev
  # print capture: CUPS spooler, EMF playback in a child process
  cups cups-client cups-daemon libcups2-dev libemf2svg-dev librsvg2-dev
  # WebRTC data channel: SCTP over DTLS
  libusrsctp-dev
  # diagnosis tests: a real Java runtime folder for the Java Access Bridge check
  openjdk-17-jre-headless
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb x11-utils xdotool fonts-dejavu-core libcairo2-dev
  # fonts of the generated sale screens that the reading accuracy tests read
  fonts-dejavu-extra fonts-liberation2 fonts-noto-core fonts-noto-mono fonts-freefont-ttf fonts-croscore
  # tablet channels: independent WebSocket clients, nftables and network namespaces
  python3-websockets chromium nftables iproute2
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
