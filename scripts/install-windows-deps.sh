#!/usr/bin/env bash
# Installs what `make windows-check` needs on Debian 12 and nothing else: the mingw-w64 cross
# compiler (posix threads) and Wine to run the Windows test program headless. `make test` never
# calls this. Idempotent: apt is not consulted when everything is present.
set -euo pipefail

packages=(
  cmake ninja-build make
  # cross compiler for x86_64 Windows with the posix thread model (std::thread, std::mutex)
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  # GoogleTest sources, built inside the Windows project
  googletest
  # runs the test program; wine64 alone is enough for a 64-bit program
  wine64
)

# shellcheck source=scripts/apt-install-missing.sh
source "$(dirname "$0")/apt-install-missing.sh"
install_missing install-windows-deps "${packages[@]}"
