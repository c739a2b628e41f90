#pragma once

// The texts the runner hands to the system elsewhere than Windows: the route script, the argument
// vector that runs it and the autostart entry. Plain C++, like their Windows counterparts, and
// tested on any machine.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::runner {

// POSIX sh; argv: action, server address.
std::string_view posixRouteScript();
// The argument vector that runs the POSIX script: the shell by its absolute path, the script,
// the action and the address; nothing passes through a shell's parsing.
std::vector<std::string> posixRouteScriptArguments(const std::filesystem::path& script,
                                                   std::string_view action,
                                                   std::string_view server);
// The same script run from the runner's own copy of its text (`sh -c <text> orvane-route
// <action> <server>`), for a runner that is not root and so has no folder that only root can
// change to keep the file in; the action and the address stay separate arguments.
std::vector<std::string> posixInlineRouteScriptArguments(std::string_view action,
                                                         std::string_view server);

// An XDG autostart entry that starts `program` at logon.
std::string autostartDesktopEntry(const std::filesystem::path& program);

// The desktop entry that lets the desktop hand orvane:// links to `program` (as its one argument).
// Empty when the path cannot be written into an entry (a line break).
std::string linkHandlerDesktopEntry(const std::filesystem::path& program);

// The user's mimeapps.list (its text, empty when there is none) with `desktopId` as the default
// application of `mimeType`; nothing when the file needs no change, either because it already
// says so or because the user chose another application. Every other line stays as it was.
std::optional<std::string> mimeappsWithDefaultHandler(std::string_view mimeapps,
                                                      std::string_view mimeType,
                                                      std::string_view desktopId);

}  // namespace orvane::runner
