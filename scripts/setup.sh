#!/usr/bin/env bash
# Installs the system packages on a Debian 12 machine: by default only what
# building and running the program needs (the run command); with --tests
# also what the tests, the page tests and the benchmarks need (the test
# command), and the page tests' npm packages. Idempotent and quiet when
# everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

with_tests=0
[ "${1:-}" = "--tests" ] && with_tests=1

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config
  # libraries
  nlohmann-json3-dev libssl-dev zlib1g-dev libcurl4-openssl-dev libicu-dev libdeflate-dev
  # desktop shell: GTK 3, WebKitGTK 4.1, tray, X11 input and capture
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libx11-dev libxext-dev libxtst-dev libxss-dev libxcomposite-dev libxdamage-dev libxcb1-dev
  # text recognition
  libtesseract-dev tesseract-ocr tesseract-ocr-rus tesseract-ocr-eng
)
TEST_PACKAGES=(
  # test and benchmark libraries, formatting check, oracles
  libgtest-dev libgmock-dev libbenchmark-dev clang-format python3 minisign
  # the linker of the test binaries (tests/CMakeLists.txt)
  lld
  # the updater's tests: a certificate authority of their own, a folder root cannot write
  openssl e2fsprogs
  # the program under a virtual display: X server, input, window properties,
  # a private session bus for the tray host
  xvfb xauth xdotool x11-utils dbus-daemon
  # the overlay drawn on a desktop: a window manager and a compositing manager
  openbox xcompmgr
  # page tests: the browser's headless shell (the full browser for the
  # tools that draw pictures) and node
  chromium chromium-headless-shell nodejs
)
((with_tests)) && PACKAGES+=("${TEST_PACKAGES[@]}")

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done
# npm may come with the machine's Node.js rather than from Debian.
if ((with_tests)); then command -v npm >/dev/null 2>&1 || missing+=(npm); fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Page test packages, pinned by tests/pages/package-lock.json.
if ((with_tests)) && [ -f tests/pages/package-lock.json ]; then
  if [ ! -d tests/pages/node_modules ] || [ tests/pages/package-lock.json -nt tests/pages/node_modules ]; then
    (cd tests/pages && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    touch tests/pages/node_modules
  fi
fi
