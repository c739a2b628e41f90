/*
 * Turns a subscription body into readable text in separate steps that share no state: bytes are
 * decoded by the charset the content type names, a Base64 wrapping is taken off, and a JSON
 * document is cut out from the header-like lines around it. Decoding has to come first, as the
 * other two work on text. It throws when the bytes contradict a declared UTF-8 or US-ASCII, while
 * the later steps hand the body back unchanged when they do not apply.
 */
#include "app/core/subscription/subscription_body.h"

#include "app/core/utils/base64.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/json.h"
#include "app/core/utils/text.h"
#include "app/core/utils/utf8.h"

#include <initializer_list>
#include <optional>
#include <vector>

namespace orvane {

namespace {

enum class Charset { utf8, ascii, latin1, unnamed };

bool isOneOf(const QString& name, std::initializer_list<QStringView> names) {
    for (const QStringView candidate : names) {
        if (name == candidate) {
            return true;
        }
    }
    return false;
}

// The first charset parameter decides. `text/plain; Charset="UTF-8"` gives utf8: the media type at
// index 0 is skipped, names are compared in lower case and the quotes are dropped. A name not
// listed here, even an empty one, counts as latin1; unnamed means there was no such parameter.
Charset charsetOf(QStringView contentType) {
    const auto params = contentType.split(u';');
    for (qsizetype i = 1; i < params.size(); ++i) {
        const qsizetype eq = params[i].indexOf(u'=');
        if (eq < 0 || trimText(params[i].first(eq)).toLower() != u"charset") {
            continue;
        }
        QString name = trimText(params[i].mid(eq + 1)).toLower();
        if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"')) {
            name = name.mid(1, name.size() - 2);
        }
        if (isOneOf(name, {u"utf-8", u"utf8", u"csutf8"})) {
            return Charset::utf8;
        }
        if (isOneOf(name, {u"us-ascii", u"ascii", u"us", u"iso-ir-6", u"ansi_x3.4-1968",
                           u"ansi_x3.4-1986", u"iso_646.irv:1991", u"iso646-us", u"ibm367",
                           u"cp367", u"csascii"})) {
            return Charset::ascii;
        }
        return Charset::latin1;
    }
    return Charset::unnamed;
}

QString decodingFailed(const char* charset) {
    return QStringLiteral("The subscription body is not valid %1").arg(QLatin1String(charset));
}

bool containsAny(const QString& text, std::initializer_list<QStringView> parts) {
    for (const QStringView part : parts) {
        if (text.contains(part)) {
            return true;
        }
    }
    return false;
}

// Half-open: `end` is one past the closing bracket.
struct Range {
    qsizetype begin = 0;
    qsizetype end = 0;
};

// The first bracketed region of t, scanned with JSON's string rules: none when a closing
// bracket does not match or the text ends inside it.
std::optional<Range> documentRange(QStringView t) {
    qsizetype begin = -1;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == u'[' || t[i] == u'{') {
            begin = i;
            break;
        }
    }
    if (begin < 0) {
        return std::nullopt;
    }
    // Closing brackets still owed, innermost last. In `x {"a":"}"}` the first `}` lies inside a
    // string and is passed over; the second empties the stack and gives {2, 11}.
    std::vector<char16_t> expected;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = begin; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (inString) {
            // An escape covers one character, so `\"` keeps the string open but a quote after `\\`
            // closes it.
            if (escaped) {
                escaped = false;
            } else if (c == u'\\') {
                escaped = true;
            } else if (c == u'"') {
                inString = false;
            }
            continue;
        }
        if (c == u'"') {
            inString = true;
        } else if (c == u'[') {
            expected.push_back(u']');
        } else if (c == u'{') {
            expected.push_back(u'}');
        } else if (c == u']' || c == u'}') {
            if (expected.empty() || expected.back() != c) {
                return std::nullopt;
            }
            expected.pop_back();
            if (expected.empty()) {
                return Range{begin, i + 1};
            }
        }
    }
    return std::nullopt;
}

// The split exists for JSON documents; a YAML flow mapping or a bracketed IPv6 host in a link
// also balances, and cutting those out would leave the readers a fragment of their document.
bool isJsonDocument(QStringView text) {
    const auto json = tryParseUntrustedJson(encodeUtf8String(text));
    if (!json) {
        return false;
    }
    if (json->is_object()) {
        return true;
    }
    // Turns down `[]` and `[1, 2]`. The order matters, because front() needs an element.
    return json->is_array() && !json->empty() && json->front().is_object();
}

// A name already present keeps its place and takes the new value, so later lines win. The
// comparison is exact and relies on readHeaderLines() lower-casing names.
void putHeader(HeaderList& headers, QString name, QString value) {
    for (auto& entry : headers) {
        if (entry.first == name) {
            entry.second = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
}

}  // namespace

QString decodeSubscriptionBody(QByteArrayView bytes, QStringView contentType) {
    switch (charsetOf(contentType)) {
        case Charset::utf8: {
            auto text = decodeUtf8Strict(bytes);
            if (!text) {
                throw FormatError(decodingFailed("UTF-8"));
            }
            return *text;
        }
        case Charset::ascii:
            for (const char byte : bytes) {
                // Where char is signed, bytes from 0x80 up are negative and would pass the test
                // without the cast.
                if (static_cast<unsigned char>(byte) > 0x7F) {
                    throw FormatError(decodingFailed("US-ASCII"));
                }
            }
            return QString::fromLatin1(bytes.data(), bytes.size());
        case Charset::latin1:
            return QString::fromLatin1(bytes.data(), bytes.size());
        case Charset::unnamed:
            break;
    }
    // With no charset named, strict UTF-8 goes first because it can fail, whereas Latin-1 has a
    // character for each byte. A lone E9 byte reads as `é` here, but throws if UTF-8 was declared.
    if (auto text = decodeUtf8Strict(bytes)) {
        return *text;
    }
    return QString::fromLatin1(bytes.data(), bytes.size());
}

QString applyBase64Step(const QString& body) {
    const QString t = trimText(body);
    // Inner line breaks or a link mean the text is not treated as Base64; trimming keeps a final
    // line break from counting.
    if (t.contains(u'\n') || t.contains(u"://")) {
        return body;
    }
    const auto bytes = decodeBase64(QStringView(t));
    if (!bytes) {
        return body;
    }
    auto decoded = decodeUtf8Strict(*bytes);
    if (!decoded) {
        return body;
    }
    // Ordinary text can happen to be valid Base64, so the result must also look like links, a
    // proxy list or JSON. Otherwise the original body stays, untrimmed.
    if (containsAny(*decoded, {u"://", u"proxies:"}) || decoded->startsWith(u'{') ||
        decoded->startsWith(u'[')) {
        return *decoded;
    }
    return body;
}

PreludeSplit splitPrelude(const QString& body) {
    QStringView t(body);
    auto skipSpace = [](QStringView text) {
        qsizetype i = 0;
        while (i < text.size()) {
            const char32_t c = text[i].unicode();
            if (!isTrimmableSpace(c)) {
                break;
            }
            ++i;
        }
        return text.mid(i);
    };
    // Trimming also takes a leading byte-order mark and the white space after it.
    t = skipSpace(t);

    const std::optional<Range> range = documentRange(t);
    if (!range) {
        return {body, {}};
    }
    const QStringView document = t.mid(range->begin, range->end - range->begin);
    const QStringView before = t.first(range->begin);
    const QStringView after = t.mid(range->end);
    // A body that is just the document needs no split, and testing that first saves the parse.
    if ((range->begin == 0 && isBlank(after)) || !isJsonDocument(document)) {
        return {body, {}};
    }
    // With the lines `#a: 1`, `{"x":{}}` and `#a: 2`, the document is the middle one and the
    // header a is 2, because lines after the document override those before it.
    PreludeSplit split{document.toString(), readHeaderLines(before)};
    for (auto& [name, value] : readHeaderLines(after)) {
        putHeader(split.headers, std::move(name), std::move(value));
    }
    return split;
}

// `## Title: a:b` gives (`title`, `a:b`): leading hashes go and the first colon separates. Lines
// lacking a name or a value are passed over.
HeaderList readHeaderLines(QStringView text) {
    HeaderList headers;
    for (const QStringView rawLine : text.split(u'\n')) {
        QString line = trimText(rawLine);
        qsizetype hashes = 0;
        while (hashes < line.size() && line[hashes] == u'#') {
            ++hashes;
        }
        if (hashes > 0) {
            line = trimText(QStringView(line).mid(hashes));
        }
        // A bare link has a colon too and would otherwise become a header named `https`.
        if (line.isEmpty() || line.startsWith(u"http://") || line.startsWith(u"https://")) {
            continue;
        }
        const qsizetype colon = line.indexOf(u':');
        if (colon <= 0) {
            continue;
        }
        QString name = trimText(QStringView(line).first(colon)).toLower();
        QString value = trimText(QStringView(line).mid(colon + 1));
        if (name.isEmpty() || value.isEmpty()) {
            continue;
        }
        putHeader(headers, std::move(name), std::move(value));
    }
    return headers;
}

}  // namespace orvane
