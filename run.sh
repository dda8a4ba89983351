#!/usr/bin/env bash
# Installs what is missing, builds, and starts the file manager.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tools/setup.sh"

install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"
configure_and_build

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$BUILD_DIR/bin/velmor_deruvuziv"
else
  exec xvfb-run -a -s "-screen 0 1600x900x24" "$BUILD_DIR/bin/velmor_deruvuziv"
fi
