#pragma once

// Turning the bytes of a subscription response into the text the readers take: the character
// set, the Base64 wrapping many servers put around a list of links, and the header lines some
// write around a JSON document.

#include "app/core/subscription/subscription_meta.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace orvane {

// By the charset of the Content-Type: UTF-8 and US-ASCII strictly, the ISO-8859-1 names and any
// other charset as ISO-8859-1. Without a charset, UTF-8 when the bytes are valid UTF-8, else
// ISO-8859-1. Throws FormatError for bytes the named strict charset does not allow.
QString decodeSubscriptionBody(QByteArrayView bytes, QStringView contentType);

// A body that is one Base64 text (no line feed, no "://") is replaced by what it decodes to, when
// that looks like links, JSON or Clash YAML; anything else is returned as it came.
QString applyBase64Step(const QString& body);

struct PreludeSplit {
    QString body;
    // Read from the lines before the document, then those after it.
    HeaderList headers;
};

// Cuts a JSON document (an object, or a list whose first element is one) out of the header lines
// written above or below it. A body that is only the document, or holds none, comes back
// unchanged with no headers.
PreludeSplit splitPrelude(const QString& body);

// Lines written as "#name: value" (any number of "#", or none): names lower-cased, a later line
// replacing an earlier one of the same name; lines that are not of that form are skipped.
HeaderList readHeaderLines(QStringView text);

}  // namespace orvane
