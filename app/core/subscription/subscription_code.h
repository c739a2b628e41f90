#pragma once

// The product's own subscription code: a subscription URL, as UTF-8, written in Base64 and that
// ASCII text again in Base32, so it survives being read out, typed in any case or split over
// lines.

#include <QString>
#include <QStringView>

namespace orvane {

// Gives the absolute http or https URL the code holds, exactly as encoded. Throws FormatError
// with "empty", "invalid base32", "invalid utf-8", "invalid base64" or "not a subscription url".
// Characters outside the Base32 alphabet are dropped first, as people paste codes with
// separators, quotes or stray punctuation around them.
QString decodeOrvaneSubscriptionCode(QStringView code);

}  // namespace orvane
