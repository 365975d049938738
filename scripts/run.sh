#!/usr/bin/env bash
# Installs what is needed, builds the program (not the tests) and starts the
# viewer. Without a site list of the user's own, the device emulator starts
# beside it and a preset site list names it; it stops when the viewer ends.
# Arguments go to the viewer (--screen WxH, --smartphone).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: ipcam-viewer needs an X11 or Wayland desktop; run this there, or under a virtual one: xvfb-run -a bash scripts/run.sh" >&2
  exit 1
fi
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc)" --target ipcam-viewer ipcam-emulator

# The program's files live beside it, in build/.
user_list=build/SITE_LIST_USER.DAT
preset_list=build/SITE_LIST.DAT
emulator_pid=
if [ ! -e "$user_list" ] && { [ ! -e "$preset_list" ] || python3 tools/preset_site_list.py --is-preset "$preset_list"; }; then
  emulator_out=$(mktemp)
  build/ipcam-emulator > "$emulator_out" &
  emulator_pid=$!
  trap 'kill "$emulator_pid" 2>/dev/null || true; wait "$emulator_pid" 2>/dev/null || true; rm -f "$emulator_out"' EXIT
  port=
  # Its first line, once whole, ends in the port (later lines name it again
  # inside URLs).
  for _ in $(seq 50); do
    port=$(sed -n '1s/^emulated .* on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$emulator_out")
    [ -n "$port" ] && [ "$(wc -l < "$emulator_out")" -ge 1 ] && break
    port=
    sleep 0.1
  done
  if [ -z "$port" ]; then
    echo "The device emulator did not start." >&2
    exit 1
  fi
  python3 tools/preset_site_list.py "$preset_list" "Emulated camera" 127.0.0.1 "$port"
  echo "Emulated camera on 127.0.0.1:$port; choose Operate > Start to see its video."
fi
build/ipcam-viewer "$@"
