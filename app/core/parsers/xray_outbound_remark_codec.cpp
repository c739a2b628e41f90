/*
 * Turns a JSON object into a single text and back. Encoding works on a copy: it drops some
 * top-level keys, checks that the rest can be written exactly, then joins the prefix and the
 * Base64 of the compact JSON. Decoding undoes these steps in reverse and gives none at the first
 * that fails. The public methods differ only in their prefix and in the keys they drop, and
 * dropped keys do not come back on decoding.
 */
#include "app/core/parsers/xray_outbound_remark_codec.h"

#include "app/core/utils/base64.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/utf8.h"

#include <cmath>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace orvane {

namespace {

// toCompactJson would quietly replace bad UTF-8 and nlohmann writes NaN as null; a stored
// definition must read back as exactly what was given, so such values are refused instead. The
// walk is iterative: the object may come from a deep document.
void requireWritable(const Json& value) {
    // Holds pointers into the caller's value, which stay good because nothing here changes it. The
    // visiting order decides only which of several bad values is reported.
    std::vector<const Json*> pending{&value};
    while (!pending.empty()) {
        const Json* current = pending.back();
        pending.pop_back();
        if (current->is_number_float() && !std::isfinite(current->get<double>())) {
            throw FormatError("A number that is not finite cannot be written as JSON");
        }
        if (current->is_string() &&
            !isValidUtf8(QByteArrayView(current->get_ref<const std::string&>()))) {
            throw FormatError("A text that is not UTF-8 cannot be written as JSON");
        }
        if (current->is_object()) {
            for (auto it = current->begin(); it != current->end(); ++it) {
                // A key is not a value of its own on the stack, so it has to be checked here, next
                // to its member.
                if (!isValidUtf8(QByteArrayView(it.key()))) {
                    throw FormatError("A key that is not UTF-8 cannot be written as JSON");
                }
                pending.push_back(&it.value());
            }
        } else if (current->is_array()) {
            for (const Json& item : *current) {
                pending.push_back(&item);
            }
        }
    }
}

QString encodeWithPrefix(const QString& prefix, const Json& object,
                         std::initializer_list<std::string_view> droppedKeys) {
    if (!object.is_object()) {
        throw TypeError("A stored server definition must be a JSON object");
    }
    Json copy = object;
    for (const std::string_view key : droppedKeys) {
        // Reaches the top level only: a "tag" deeper in the object stays. Erasing a key that is
        // absent does nothing.
        copy.erase(std::string(key));
    }
    // Runs after the keys are dropped, so a bad value under a dropped key does not refuse the
    // object, and before writing, which would hide bad values.
    requireWritable(copy);
    const std::string json = toCompactJson(copy);
    return prefix + QString::fromLatin1(encodeBase64(QByteArrayView(json)));
}

std::optional<Json> decodeWithPrefix(const QString& prefix, const std::optional<QString>& remark) {
    // None of the three prefixes begins another, so a text written by one encoder is turned away
    // here by the decoders of the other two.
    if (!remark || !remark->startsWith(prefix)) {
        return std::nullopt;
    }
    const std::optional<QByteArray> bytes = decodeBase64(QStringView(*remark).mid(prefix.size()));
    if (!bytes || !isValidUtf8(*bytes)) {
        return std::nullopt;
    }
    std::optional<Json> value =
        tryParseUntrustedJson(std::string_view(bytes->constData(), bytes->size()));
    // Valid JSON is not enough: "W10=" after the prefix decodes to [], which gives none.
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

QString XrayOutboundRemarkCodec::encodeXrayOutbound(const Json& outbound) {
    return encodeWithPrefix(kXrayOutboundPrefix, outbound, {"tag", "proxySettings"});
}

QString XrayOutboundRemarkCodec::encodeXrayFullConfig(const Json& config) {
    return encodeWithPrefix(kXrayFullConfigPrefix, config, {"remarks", "remark", "meta"});
}

QString XrayOutboundRemarkCodec::encodeSingboxOutbound(const Json& outbound) {
    return encodeWithPrefix(kSingboxOutboundPrefix, outbound, {});
}

std::optional<Json> XrayOutboundRemarkCodec::decodeXrayOutbound(
    const std::optional<QString>& remark) {
    return decodeWithPrefix(kXrayOutboundPrefix, remark);
}

std::optional<Json> XrayOutboundRemarkCodec::decodeXrayFullConfig(
    const std::optional<QString>& remark) {
    return decodeWithPrefix(kXrayFullConfigPrefix, remark);
}

std::optional<Json> XrayOutboundRemarkCodec::decodeSingboxOutbound(
    const std::optional<QString>& remark) {
    return decodeWithPrefix(kSingboxOutboundPrefix, remark);
}

}  // namespace orvane
