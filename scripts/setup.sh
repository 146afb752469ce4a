#!/usr/bin/env bash
# Installs every Debian package that the build, the program and the tests need.
# Safe to run again: apt-get only installs what is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-19 libclang-rt-19-dev clang-format lld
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
  # tablet channels: independent WebSocket clients, nftables and network namespaces; ufw, whose
  # rules the firewall tests add in a namespace of their own
  python3-websockets chromium nftables iproute2 ufw
  # system messages in the user's language: locale sources (the tests make a Spanish locale
  # from them) and the C library's translations
  locales libc-l10n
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

# The page (ui/) builds with the machine's Node.js and npm (20.19 or newer), never Debian's, and
# its packages come from the lockfile.
root="$(cd "$(dirname "$0")/.." && pwd)"
node_needed=20.19.0
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "setup: se necesita Node.js $node_needed o más nuevo, con npm, para construir la interfaz (ui/); no se encontró." >&2
  exit 1
fi
if ! node -e '
  const [a, b] = [process.versions.node, process.argv[1]].map((v) => v.split(".").map(Number));
  process.exit((a[0] - b[0] || a[1] - b[1] || a[2] - b[2]) < 0 ? 1 : 0);' "$node_needed"; then
  echo "setup: Node.js $(node -p process.versions.node) es muy viejo: la interfaz (ui/) necesita $node_needed o más nuevo." >&2
  exit 1
fi
if [[ ! -d "$root/ui/node_modules" || "$root/ui/package-lock.json" -nt "$root/ui/node_modules" ]]; then
  (cd "$root/ui" && npm ci --no-audit --no-fund --loglevel=error)
  touch "$root/ui/node_modules"
fi
