#pragma once

// Files the runner writes for the cores and the route script. They may hold secrets (server
// keys, passwords), so they are created readable by the owner only, never through a link, and
// overwritten before they are removed.

#include <filesystem>
#include <string_view>

namespace orvane::runner {

// The folder of the running program.
std::filesystem::path executableDirectory();

// The folder for the cores' configuration files when the application names none: the user's
// temporary folder on Windows; elsewhere the user's private runtime folder, or a private folder
// of this user under the shared temporary folder. Created when missing.
std::filesystem::path privateConfigFolder();

// The folder that holds the route script (it need not exist yet).
std::filesystem::path routeScriptFolder();

// Creates the route-script folder when missing and tells whether only administrators (root) can
// change it: a script that runs elevated must not be replaceable by the user.
bool prepareRouteScriptFolder(const std::filesystem::path& folder);

// Whether `folder` exists and no one but this user and the administrators can change it.
bool isPrivateFolder(const std::filesystem::path& folder);

// Writes `bytes` to `path`, truncating an older file. The file is created owner-only; a link
// (symbolic or hard) in its place is refused and left untouched, and so is a folder that other
// users can change. False on any failure; a write that fails after the file was taken over wipes
// what it wrote.
bool writePrivateFile(const std::filesystem::path& path, std::string_view bytes);

// Overwrites the file with zeros (blocks of 4096 bytes up to its old size), then deletes it. An
// empty path does nothing; a symbolic link is removed without touching what it points to; a file
// with more than one name (a hard link) is left untouched. Never fails.
void secureDeleteFile(const std::filesystem::path& path);

}  // namespace orvane::runner
