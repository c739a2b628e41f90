#pragma once

// Files that may hold secrets (server keys, passwords): written without following a link in
// their place, overwritten with zeros before they are removed.

#include <string>
#include <string_view>

namespace orvane::win32 {

// Writes `bytes` to `path`, truncating an older file; a reparse point (link) or a file with a
// second name (hard link) in its place is refused and left untouched. False on any failure; a
// write that fails after the file was taken over wipes what it wrote.
bool writeFileNoLink(const std::wstring& path, std::string_view bytes);

// Overwrites the file with zeros in blocks of 4096 bytes up to its old size, flushes, then
// deletes it. An empty path does nothing; a reparse point is deleted without touching its
// target; a file with a second name is left untouched. Never fails.
void secureDeleteFile(const std::wstring& path);

// Whether `path` names an existing folder.
bool isDirectory(const std::wstring& path);

}  // namespace orvane::win32
