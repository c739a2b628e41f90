#include "runner/posix_texts.h"

namespace orvane::runner {

namespace fs = std::filesystem;

namespace {

constexpr char kPosixRouteScript[] = R"sh(#!/bin/sh
# Sends all IPv4 traffic into the core's adapter xray0 while the server's own address keeps the
# physical gateway. Arguments: the action (connect or disconnect) and the server address.
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH
set -f
action=$1
server=$2
# An address is never an option of the tools below.
case $server in -*) server= ;; esac

resolve_ipv4() {
  getent ahostsv4 "$1" 2>/dev/null | awk 'NR == 1 { print $1; exit }'
}

case $action in
connect)
  # The default route with the lowest metric: its device and (when it has one) its gateway.
  best=$(ip -4 route show default 2>/dev/null | awk '
    {
      metric = 0; via = ""; dev = ""
      for (i = 1; i < NF; i++) {
        if ($i == "metric") metric = $(i + 1) + 0
        if ($i == "via") via = $(i + 1)
        if ($i == "dev") dev = $(i + 1)
      }
      if (dev != "" && dev != "xray0" && (found == 0 || metric < low)) {
        found = 1; low = metric; best = dev " " via
      }
    }
    END { if (found) print best }')
  if [ -n "$server" ] && [ -n "$best" ]; then
    address=$(resolve_ipv4 "$server")
    set -- $best
    if [ -n "$address" ]; then
      if [ -n "$2" ]; then
        ip -4 route replace "$address/32" via "$2" dev "$1" metric 1 >/dev/null 2>&1
      else
        ip -4 route replace "$address/32" dev "$1" metric 1 >/dev/null 2>&1
      fi
    fi
  fi
  tries=0
  until ip link show dev xray0 >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ "$tries" -ge 15 ] && exit 0
    sleep 1
  done
  ip -4 addr flush dev xray0 >/dev/null 2>&1
  ip -4 addr add 10.0.0.2/24 dev xray0 >/dev/null 2>&1
  ip link set dev xray0 up >/dev/null 2>&1
  if command -v resolvectl >/dev/null 2>&1; then
    resolvectl dns xray0 1.1.1.1 >/dev/null 2>&1
  fi
  ip -4 route replace 0.0.0.0/1 dev xray0 metric 1 >/dev/null 2>&1
  ip -4 route replace 128.0.0.0/1 dev xray0 metric 1 >/dev/null 2>&1
  ;;
disconnect)
  # Only the routes this script made: another tunnel's halves of the address space stay.
  ip -4 route del 0.0.0.0/1 dev xray0 >/dev/null 2>&1
  ip -4 route del 128.0.0.0/1 dev xray0 >/dev/null 2>&1
  if [ -n "$server" ]; then
    address=$(resolve_ipv4 "$server")
    if [ -n "$address" ]; then
      ip -4 route del "$address/32" metric 1 >/dev/null 2>&1
    fi
  fi
  ;;
esac
exit 0
)sh";

}  // namespace

std::string_view posixRouteScript() {
    return kPosixRouteScript;
}

std::vector<std::string> posixRouteScriptArguments(const fs::path& script, std::string_view action,
                                                   std::string_view server) {
    return {"/bin/sh", script.string(), std::string(action), std::string(server)};
}

std::string autostartDesktopEntry(const fs::path& program) {
    // The Exec key's quoting: inside double quotes, '"', '`', '$' and '\' take a backslash, and
    // '%' is doubled so that it is not read as a field code.
    std::string exec = "\"";
    for (const char c : program.string()) {
        if (c == '\\') {
            exec += "\\\\\\\\";
        } else if (c == '"' || c == '`' || c == '$') {
            exec += "\\\\";
            exec += c;
        } else if (c == '%') {
            exec += "%%";
        } else if (c == '\n' || c == '\r') {
            return {};
        } else {
            exec += c;
        }
    }
    exec += '"';
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Orvane Autostart\n"
           "Exec=" +
           exec +
           "\n"
           "X-GNOME-Autostart-enabled=true\n"
           "Terminal=false\n";
}

}  // namespace orvane::runner
