#pragma once

// Percent-encoding over UTF-8. Decoding is strict: a malformed escape or escapes that do not form
// UTF-8 make the whole text invalid, where QUrl would keep the "%" or insert replacement
// characters.

#include <QString>
#include <QStringView>

#include <optional>

namespace orvane {

// "%XX" (either case) is one byte, any other character adds its own UTF-8 bytes, and "+" is a
// space only when plusAsSpace is set (query strings). nullopt for a "%" without two hex digits
// after it, for bytes that are not UTF-8, and for an unpaired surrogate in the text.
std::optional<QString> percentDecode(QStringView text, bool plusAsSpace = false);

// Escapes every UTF-8 byte except A-Z a-z 0-9 - _ . ! ~ * ' ( ) as "%XX" with upper-case hex,
// the rule of encodeURIComponent. An unpaired surrogate is encoded as U+FFFD.
QString percentEncodeComponent(QStringView text);

}  // namespace orvane
