#!/usr/bin/env bash
# The screens' font, Montserrat (SIL Open Font License 1.1), from a pinned package of the npm
# registry. The build copies its faces into the program's resources (cmake/OrvaneFonts.cmake); the
# program never fetches a font. Idempotent: the registry is not asked once the pinned version is
# in place, so builds after this run offline.
#
# Where it goes: $ORVANE_DEPS_DIR, else $XDG_CACHE_HOME/orvane-deps, else ~/.cache/orvane-deps
# (the build looks in the same place).
set -euo pipefail

package=@expo-google-fonts/montserrat
version=0.4.2

deps_dir=${ORVANE_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/orvane-deps}
prefix=$deps_dir/npm
manifest=$prefix/node_modules/$package/package.json

if [ -f "$manifest" ] && grep -q "\"version\": \"$version\"" "$manifest"; then
  echo "install-fonts: $package@$version present"
  exit 0
fi

if ! command -v npm >/dev/null 2>&1; then
  # shellcheck source=scripts/apt-install-missing.sh
  source "$(dirname "$0")/apt-install-missing.sh"
  install_missing install-fonts npm
fi

echo "install-fonts: installing $package@$version into $prefix"
mkdir -p "$prefix"
npm install --prefix "$prefix" --no-audit --no-fund --save-exact "$package@$version"
