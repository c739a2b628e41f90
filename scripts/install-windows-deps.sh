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

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "install-windows-deps: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  apt_opts=(-o DPkg::Lock::Timeout=600 -y --no-install-recommends)
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  "${sudo_cmd[@]}" apt-get "${apt_opts[@]}" install "${missing[@]}"
else
  echo "install-windows-deps: all packages present"
fi
