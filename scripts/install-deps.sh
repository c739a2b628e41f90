#!/usr/bin/env bash
# Installs everything the build, the program and the tests need on Debian 12.
# Idempotent: packages already present are not touched, and apt is not even
# consulted when nothing is missing.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config make git python3
  # Qt 6.4: widgets (tray), quick/qml, svg, network, http server for tests
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-svg-dev qt6-httpserver-dev qt6-qpa-plugins libqt6svg6 qt6-image-formats-plugins
  qt6-l10n-tools
  # run-time QML modules (nothing at build time notices a missing one)
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-controls
  qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel
  qml6-module-qttest qml6-module-qt5compat-graphicaleffects
  # libraries
  qcoro-qt6-dev nlohmann-json3-dev libyaml-cpp-dev libssl-dev zlib1g-dev
  qtkeychain-qt6-dev libsecret-1-0 iso-flags-svg fonts-material-design-icons-iconfont
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # `make fuzz`: clang with libFuzzer and the sanitizer run-times (`make sanitize` uses g++'s)
  clang libclang-rt-14-dev
  # the real core for end-to-end tests
  v2ray
  # windows in tests: offscreen needs nothing more, pixels need Xvfb + Mesa, fonts are pinned
  xvfb xauth libgl1-mesa-dri fonts-dejavu-core
  # route tests run in a private network namespace
  iproute2 util-linux
  # the keychain tests talk to a real Secret Service on a private session bus
  dbus-daemon dbus-bin gnome-keyring libsecret-tools
  # orvane:// links reach the program through the desktop's default handler (xdg-mime, xdg-open)
  xdg-utils
)

# shellcheck source=scripts/apt-install-missing.sh
source "$(dirname "$0")/apt-install-missing.sh"
install_missing install-deps "${packages[@]}"

# The screens' font from the npm registry, pinned; the build bundles it.
"$(dirname "$0")/install-fonts.sh"
