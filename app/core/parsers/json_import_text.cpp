#include "app/core/parsers/json_import_text.h"

#include "app/core/utils/json.h"
#include "app/core/utils/text.h"
#include "app/core/utils/utf8.h"

namespace orvane {

namespace {

bool opensJson(QStringView text) {
    return text.startsWith(u'{') || text.startsWith(u'[');
}

bool isSpaceAt(QStringView text, qsizetype index, qsizetype* length) {
    const QChar c = text.at(index);
    if (c.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate()) {
        *length = 2;
        return isTrimmableSpace(QChar::surrogateToUcs4(c, text.at(index + 1)));
    }
    *length = 1;
    return isTrimmableSpace(c.unicode());
}

}  // namespace

QString JsonImportText::normalize(QStringView text) {
    // The trim already takes a byte-order mark for white space, wherever it sits among the rest.
    return trimText(text);
}

bool JsonImportText::looksLikeJson(QStringView text) {
    return opensJson(normalize(text));
}

QStringList JsonImportText::splitDocuments(QStringView text) {
    const QString whole = normalize(text);
    if (whole.isEmpty()) {
        return {};
    }
    if (tryParseUntrustedJson(encodeUtf8String(whole))) {
        return {whole};
    }
    // A separator is a run of white space that holds two line feeds or more; a single line
    // break inside a document never splits it.
    QStringList pieces;
    qsizetype pieceStart = 0;
    qsizetype i = 0;
    while (i < whole.size()) {
        qsizetype length = 0;
        if (!isSpaceAt(whole, i, &length)) {
            i += length;
            continue;
        }
        const qsizetype runStart = i;
        int lineFeeds = 0;
        while (i < whole.size() && isSpaceAt(whole, i, &length)) {
            lineFeeds += whole.at(i) == u'\n' ? 1 : 0;
            i += length;
        }
        if (lineFeeds >= 2) {
            pieces.append(trimText(QStringView(whole).sliced(pieceStart, runStart - pieceStart)));
            pieceStart = i;
        }
    }
    pieces.append(trimText(QStringView(whole).sliced(pieceStart)));

    QStringList documents;
    for (const QString& piece : pieces) {
        if (!piece.isEmpty() && opensJson(piece)) {
            documents.append(piece);
        }
    }
    if (documents.size() < 2) {
        return {whole};
    }
    return documents;
}

}  // namespace orvane
