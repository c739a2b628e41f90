#!/usr/bin/env bash
# Runs a command on a private Xvfb display (24-bit, one 1920x1080 screen at 96 dpi).
set -euo pipefail
exec xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96 -nolisten tcp" "$@"
