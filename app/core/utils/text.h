#pragma once

// Trimming and case rules for text from outside. Pasted links and downloaded bodies often carry
// a byte-order mark or no-break spaces at their ends, which QString::trimmed keeps.

#include <QString>
#include <QStringView>

#include <string>
#include <string_view>

namespace orvane {

// The Unicode White_Space characters and the byte-order mark U+FEFF.
bool isTrimmableSpace(char32_t c) noexcept;

QString trimText(QStringView text);
bool isBlank(QStringView text) noexcept;

// Text that is not valid UTF-8 is trimmed of ASCII spaces only, so no multi-byte sequence is ever
// cut apart.
std::string trimText(std::string_view text);
bool isBlank(std::string_view text);

// Compares the lower-case forms under the full Unicode mapping, not only ASCII letters.
bool equalsIgnoreCase(QStringView a, QStringView b);

}  // namespace orvane
