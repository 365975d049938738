#!/usr/bin/env bash
# Installs what is needed, builds the program (not the tests) and starts the
# viewer, with the device emulator beside it whenever the site list names the
# emulated camera (tools/run_viewer.py says how); it stops when the viewer
# ends. Arguments go to the viewer (--screen WxH, --smartphone).
set -euo pipefail
cd "$(dirname "$0")/.."
# Installed before the display is looked for, so that the virtual display
# suggested below is there too.
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc)" --target ipcam-viewer ipcam-emulator
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: ipcam-viewer needs an X11 or Wayland desktop; run this there, or under a virtual one: xvfb-run -a bash scripts/run.sh" >&2
  exit 1
fi
# The program's files, the site lists among them, live beside it in build/.
exec python3 tools/run_viewer.py build/ipcam-viewer build/ipcam-emulator "$@"
