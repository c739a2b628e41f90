/*
 * Builds the texts and argument lists that a POSIX desktop needs: a route script with two ways to
 * run it, two desktop entries and an edited mimeapps.list. The functions take and return strings
 * and touch neither files nor processes, so saving or running the result is up to the caller. Both
 * desktop entries escape the program path for the Exec key, and an empty text tells the caller
 * that the path cannot be written there.
 */
#include "runner/posix_texts.h"

#include <algorithm>
#include <vector>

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

std::vector<std::string> posixInlineRouteScriptArguments(std::string_view action,
                                                         std::string_view server) {
    // After -c and the text, sh takes the next word as $0. "orvane-route" fills that place, so the
    // action is still $1 and the address $2, as when the script is run from a file.
    return {"/bin/sh",
            "-c",
            std::string(kPosixRouteScript),
            "orvane-route",
            std::string(action),
            std::string(server)};
}

std::string autostartDesktopEntry(const fs::path& program) {
    // The Exec key's quoting: inside double quotes, '"', '`', '$' and '\' take a backslash, and
    // '%' is doubled so that it is not read as a field code.
    std::string exec = "\"";
    for (const char c : program.string()) {
        if (c == '\\') {
            // Four backslashes reach the file for one in the path, because it is unescaped twice:
            // reading the string value halves them to two, and undoing the quotes leaves one.
            exec += "\\\\\\\\";
        } else if (c == '"' || c == '`' || c == '$') {
            // Two backslashes for the same reason: a$b is written as a\\$b, read as a\$b, and
            // unquoted to a$b.
            exec += "\\\\";
            exec += c;
        } else if (c == '%') {
            exec += "%%";
        } else if (c == '\n' || c == '\r') {
            // A line break would end the Exec line and let the rest of the path be read as another
            // key.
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

namespace {

// The program part of an Exec value. Written bare when no character in it needs quoting: the
// simple openers (xdg-open without a desktop session among them) split Exec at blanks and do not
// undo quotes. Otherwise quoted as the desktop-entry format says.
std::optional<std::string> execProgram(const std::string& path) {
    static constexpr std::string_view kReserved = " \t\"'\\><~|&;$*?#()`";
    std::string bare;
    bool needsQuotes = false;
    for (const char c : path) {
        if (c == '\n' || c == '\r') {
            return std::nullopt;
        }
        // '%' is not in kReserved, since doubling it is enough: /opt/50%/app stays bare and
        // becomes /opt/50%%/app.
        needsQuotes = needsQuotes || kReserved.find(c) != std::string_view::npos;
        bare += c == '%' ? std::string("%%") : std::string(1, c);
    }
    if (!needsQuotes) {
        return bare;
    }
    // Starts again from the path, not from the bare form, whose quotes and backslashes are not
    // escaped. Line breaks were already refused in the first pass. For example, /opt/my app
    // becomes "/opt/my app".
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '\\') {
            quoted += "\\\\\\\\";
        } else if (c == '"' || c == '`' || c == '$') {
            quoted += "\\\\";
            quoted += c;
        } else if (c == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

// The result is a view into the given text and must not outlive it. '\r' counts as blank, so group
// and key names also match in a file with CRLF line ends.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string linkHandlerDesktopEntry(const fs::path& program) {
    // Only the program is quoted here. The %u is added after it, because a field code must stand
    // outside the quotes to be replaced by the link.
    const std::optional<std::string> exec = execProgram(program.string());
    if (!exec) {
        return {};
    }
    // Hidden from menus: the entry exists so that links reach the program, not to launch it.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Orvane\n"
           "Exec=" +
           *exec +
           " %u\n"
           "MimeType=x-scheme-handler/orvane;\n"
           "NoDisplay=true\n"
           "Terminal=false\n";
}

std::optional<std::string> mimeappsWithDefaultHandler(std::string_view mimeapps,
                                                      std::string_view mimeType,
                                                      std::string_view desktopId) {
    static constexpr std::string_view kGroup = "[Default Applications]";
    const std::string entry = std::string(mimeType) + '=' + std::string(desktopId) + ';';

    std::vector<std::string> lines;
    for (std::size_t start = 0; start < mimeapps.size();) {
        // For a last line without '\n', find gives npos and min turns that into the end of the
        // text. A final '\n' adds no empty line: "a\nb\n" gives just "a" and "b".
        const std::size_t end = std::min(mimeapps.find('\n', start), mimeapps.size());
        lines.emplace_back(mimeapps.substr(start, end - start));
        start = end + 1;
    }

    // Where the entry goes: replacing an empty value of the type in the group, else after the
    // group's last line, else in a new group at the end.
    std::optional<std::size_t> replace;
    std::optional<std::size_t> after;
    bool inGroup = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = trimmed(lines[i]);
        if (line.starts_with('[')) {
            inGroup = line == kGroup;
            if (inGroup) {
                after = i;
            }
            continue;
        }
        if (!inGroup || line.empty()) {
            continue;
        }
        // Blank lines do not move this mark. With the group header at 0, an entry at 1, a blank at
        // 2 and the next group at 3, it stays at 1 and the new entry goes in at 2, before the
        // blank line.
        after = i;
        const auto equals = line.find('=');
        if (line.starts_with('#') || equals == std::string_view::npos ||
            trimmed(line.substr(0, equals)) != mimeType) {
            continue;
        }
        const std::string_view value = line.substr(equals + 1);
        // Only the first item of the list decides: "a.desktop;b.desktop;" gives a.desktop and ends
        // the search, while an empty value or a lone ';' leaves the place free.
        if (!trimmed(value.substr(0, value.find(';'))).empty()) {
            // Ours already, or the user's choice of another application: both stay.
            return std::nullopt;
        }
        // The scan goes on, since a later line for the same type may name an application, and then
        // nothing is changed.
        replace = i;
    }

    if (replace) {
        lines[*replace] = entry;
    } else if (after) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*after) + 1, entry);
    } else {
        lines.emplace_back(kGroup);
        lines.push_back(entry);
    }
    // Each line gets a '\n', so a last line that had none gains one. An empty input comes out as
    // the group header and the entry.
    std::string out;
    for (const std::string& line : lines) {
        out += line + '\n';
    }
    return out;
}

}  // namespace orvane::runner
