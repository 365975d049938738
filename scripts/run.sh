#!/usr/bin/env bash
# Installs what is needed, builds everything and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc)"
if [ -x build/viewer/ipcam-viewer ]; then
  exec build/viewer/ipcam-viewer "$@"
fi
exec build/ipcam-emulator "$@"
