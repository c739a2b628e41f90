// Links from outside (the command line, the desktop's opener) and the query values of in-app
// paths. Nothing may crash; a link that opens a page opens an in-app path, and query values come
// back from their encoding unchanged.
#include "app/presentation/app/deep_links.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool hasUnpairedSurrogate(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    if (const std::optional<QString> path = orvane::deepLinkToAppPath(text)) {
        check(path->startsWith(u'/'));
        check(orvane::decodeQuery(path->mid(path->indexOf(u'?') + 1)).has_value());
    }

    const QString encoded = orvane::encodeQueryValue(text);
    for (const QChar c : encoded) {
        check(c.unicode() < 0x80 && c != u' ' && c != u'&' && c != u'=' && c != u'#');
    }
    if (!hasUnpairedSurrogate(text)) {
        check(orvane::decodeQueryValue(encoded) == text);
    }
    (void)orvane::decodeQuery(text);
    return 0;
}
