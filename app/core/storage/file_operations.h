#pragma once

// File operations of the stores that must not lose data or leave secrets behind.

#include <QByteArray>
#include <QString>

namespace orvane {

// Overwrites a file with zeros over its whole length, flushes it to disk and deletes it, so the
// old bytes do not linger on the disk. Never fails: every error on the way is swallowed, and the
// deletion is tried in every case. A link is deleted itself, and so is a name of a file that has
// another: what they lead to is left alone.
void eraseFile(const QString& path) noexcept;

// Writes `bytes` as the whole file at `path`, owner-only: into a temporary file beside it first,
// flushed to disk, then renamed over `path`, so `path` is never seen half-written.
// Throws StoreIoError.
void writeFileDurably(const QString& path, const QByteArray& bytes);

// writeFileDurably with the content of `source`. Throws StoreIoError.
void copyFileDurably(const QString& source, const QString& target);

}  // namespace orvane
