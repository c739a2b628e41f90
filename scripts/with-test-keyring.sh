#!/usr/bin/env bash
# Runs a command on a private session bus with a freshly unlocked gnome-keyring as the Secret
# Service. The keyring lives in a temporary home that is removed afterwards, so the user's own
# keyring is never touched. ORVANE_TEST_KEYRING=1 tells the tests they run here; when the bus or
# the keyring cannot be had, ORVANE_TEST_KEYRING_MISSING says why and the command runs anyway, so
# its keyring tests skip instead of failing.
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 command [args...]" >&2
  exit 2
fi

unset ORVANE_TEST_KEYRING ORVANE_TEST_KEYRING_MISSING
for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    export ORVANE_TEST_KEYRING_MISSING="$tool is not installed"
    exec "$@"
  fi
done

home=$(mktemp -d "${TMPDIR:-/tmp}/orvane-keyring-XXXXXX")
chmod 700 "$home"
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/data" "$home/config" "$home/cache" "$home/runtime"

# Nothing may reach the desktop: no display for prompts, and no desktop name that would make the
# keychain library pick another backend than the Secret Service.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP DESKTOP_SESSION \
  GNOME_DESKTOP_SESSION_ID KDE_FULL_SESSION KDE_SESSION_VERSION GNOME_KEYRING_CONTROL
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime"

# The daemon reads the password of the new login keyring from stdin and ends with the bus.
status=0
dbus-run-session -- sh -c '
  if printf %s test-keyring-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null; then
    export ORVANE_TEST_KEYRING=1
  else
    export ORVANE_TEST_KEYRING_MISSING="gnome-keyring-daemon did not start"
  fi
  exec "$@"
' sh "$@" || status=$?
exit "$status"
