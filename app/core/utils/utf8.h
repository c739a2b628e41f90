#pragma once

// Strict UTF-8 for text from outside: a malformed byte makes the whole text invalid instead of
// turning into a replacement character somewhere in the middle.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>
#include <string>
#include <string_view>

#include "channel/utf8.h"

namespace orvane {

using Utf8Step = utf8codec::Step;
inline Utf8Step decodeUtf8Step(std::string_view bytes) noexcept {
    return utf8codec::decodeStep(bytes);
}

bool isValidUtf8(QByteArrayView bytes) noexcept;

// nullopt unless every byte is part of a well-formed sequence. A byte-order mark is text like any
// other character and is kept as U+FEFF.
std::optional<QString> decodeUtf8Strict(QByteArrayView bytes);

// For text that should be UTF-8 but is shown whatever it holds: each malformed stretch becomes
// one U+FFFD. Unlike QString::fromUtf8, a leading byte-order mark is kept.
QString decodeUtf8Lossy(QByteArrayView bytes);

// An unpaired surrogate, which has no UTF-8 form, is written as U+FFFD.
QByteArray encodeUtf8(QStringView text);
std::string encodeUtf8String(QStringView text);
// encodeUtf8String appended to `out`, for a buffer reused from text to text.
void appendUtf8(std::string& out, QStringView text);

}  // namespace orvane
