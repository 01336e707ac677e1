#!/usr/bin/env bash
# Set-up for a fresh Debian 12 machine.
#   scripts/setup.sh run    install what is missing, build, start the stand-in
#                           service and the client
#   scripts/setup.sh test   install what is missing, build, run every test and
#                           the short fuzzing runs
set -euo pipefail

mode=${1:-run}
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${VELMORA_BUILD_DIR:-$ROOT/build}
JOBS=$(nproc)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools
  qt6-multimedia-dev qt6-httpserver-dev qt6-websockets-dev qt6-svg-dev
  libqt6sql6-sqlite libqt6svg6 libgl-dev
  fonts-wqy-zenhei libjs-leaflet
  xvfb xauth x11-apps imagemagick openbox
  clang libclang-rt-14-dev libbenchmark-dev
  gstreamer1.0-plugins-base
  qt6-pdf-dev qt6-translations-l10n
  libgdal-dev gdal-bin
  gstreamer1.0-plugins-good
  pulseaudio pulseaudio-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j "$JOBS"

case "$mode" in
  run)
    DATA=${VELMORA_DATA_DIR:-$HOME/.local/share/velmora-standin}
    mkdir -p "$DATA"
    "$BUILD/standin/velmora-standin" --db "$DATA/standin.sqlite" &
    STANDIN=$!
    trap 'kill $STANDIN 2>/dev/null || true' EXIT
    sleep 1
    # First run: point the client at the stand-in service.
    if [ ! -f "$BUILD/app/config.properties" ]; then
      printf '[sys]\r\nserverip=127.0.0.1\r\ndbserverport=30001\r\nserverport=7101\r\n' > "$BUILD/app/config.properties"
    fi
    # The web engine refuses to start for root while its sandbox is on.
    if [ "$(id -u)" -eq 0 ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX:-}" ]; then
      echo "Running as root: the web engine's sandbox is switched off (QTWEBENGINE_DISABLE_SANDBOX=1)"
      export QTWEBENGINE_DISABLE_SANDBOX=1
    fi
    rc=0
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
      "$BUILD/app/morvek" || rc=$?
    else
      echo "No display found: running the client under xvfb-run"
      xvfb-run -a -s "-screen 0 1600x1000x24" "$BUILD/app/morvek" || rc=$?
    fi
    if [ "$rc" -ne 0 ]; then
      echo "The client ended with exit code $rc (its messages are above)" >&2
      exit "$rc"
    fi
    ;;
  test)
    export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
    ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS"
    # Short libFuzzer runs over the committed corpus (clang with ASan and UBSan).
    FUZZ_BUILD=${VELMORA_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
    CC=clang CXX=clang++ cmake -S "$ROOT" -B "$FUZZ_BUILD" -G Ninja -DVELMORA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$FUZZ_BUILD" -j "$JOBS"
    "$ROOT/fuzz/run-all.sh" "$FUZZ_BUILD/fuzz"
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
