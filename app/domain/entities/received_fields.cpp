#include "app/domain/entities/received_fields.h"

#include "app/core/utils/errors.h"
#include "app/core/utils/text.h"
#include "app/core/utils/utf8.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace orvane::received {

namespace {

[[noreturn]] void failKind(std::string_view key, const char* expected, const Json& value) {
    throw TypeError("\"" + std::string(key) + "\" must be " + expected + ", not " +
                    jsonKindName(value));
}

// Reads the fixed-width digit groups of a date-time.
class Cursor {
  public:
    explicit Cursor(QStringView text) : text_(text) {}

    bool atEnd() const { return pos_ == text_.size(); }
    bool peek(char16_t c) const { return !atEnd() && text_[pos_] == QChar(c); }
    bool peekDigit() const {
        return !atEnd() && text_[pos_] >= QChar(u'0') && text_[pos_] <= QChar(u'9');
    }
    bool take(char16_t c) {
        if (!peek(c)) {
            return false;
        }
        ++pos_;
        return true;
    }
    std::optional<int> digits(int count) {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            if (!peekDigit()) {
                return std::nullopt;
            }
            value = value * 10 + (text_[pos_++].unicode() - u'0');
        }
        return value;
    }
    // The first three digits as milliseconds; further digits are read and dropped.
    std::optional<int> fractionMillis() {
        if (!peekDigit()) {
            return std::nullopt;
        }
        int millis = 0;
        int scale = 100;
        while (peekDigit()) {
            millis += scale * (text_[pos_++].unicode() - u'0');
            scale /= 10;
        }
        return millis;
    }

  private:
    QStringView text_;
    qsizetype pos_ = 0;
};

std::optional<QDate> readDate(Cursor& in) {
    const auto year = in.digits(4);
    if (!year) {
        return std::nullopt;
    }
    const bool extended = in.take(u'-');
    const auto month = in.digits(2);
    if (!month || (extended && !in.take(u'-'))) {
        return std::nullopt;
    }
    const auto day = in.digits(2);
    if (!day) {
        return std::nullopt;
    }
    // Qt counts no year 0, and QDate refuses a day its month does not have.
    const QDate date(*year, *month, *day);
    if (*year == 0 || !date.isValid()) {
        return std::nullopt;
    }
    return date;
}

std::optional<QTime> readTime(Cursor& in) {
    const auto hour = in.digits(2);
    if (!hour) {
        return std::nullopt;
    }
    int minute = 0;
    int second = 0;
    int millis = 0;
    const bool extended = in.peek(u':');
    if (extended ? in.take(u':') : in.peekDigit()) {
        const auto m = in.digits(2);
        if (!m) {
            return std::nullopt;
        }
        minute = *m;
        if (extended ? in.take(u':') : in.peekDigit()) {
            const auto s = in.digits(2);
            if (!s) {
                return std::nullopt;
            }
            second = *s;
            if (in.take(u'.') || in.take(u',')) {
                const auto fraction = in.fractionMillis();
                if (!fraction) {
                    return std::nullopt;
                }
                millis = *fraction;
            }
        }
    }
    if (*hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    return QTime(*hour, minute, second, millis);
}

// Seconds east of UTC; nullopt for a malformed zone.
std::optional<int> readOffset(Cursor& in) {
    const bool west = in.peek(u'-');
    if (!in.take(u'+') && !in.take(u'-')) {
        return std::nullopt;
    }
    const auto hours = in.digits(2);
    if (!hours) {
        return std::nullopt;
    }
    int minutes = 0;
    const bool extended = in.take(u':');
    if (extended || in.peekDigit()) {
        const auto m = in.digits(2);
        if (!m) {
            return std::nullopt;
        }
        minutes = *m;
    }
    if (*hours > 23 || minutes > 59) {
        return std::nullopt;
    }
    const int seconds = *hours * 3600 + minutes * 60;
    return west ? -seconds : seconds;
}

}  // namespace

void requireObject(const Json& json, std::string_view record) {
    if (!json.is_object()) {
        throw TypeError("A " + std::string(record) + " must be a JSON object, not " +
                        jsonKindName(json));
    }
}

const Json* findField(const Json& json, std::string_view key) {
    if (!json.is_object()) {
        return nullptr;
    }
    const auto it = json.find(key);
    return it == json.end() ? nullptr : &*it;
}

std::optional<QString> textOrNone(const Json& json, std::string_view key) {
    const Json* value = findField(json, key);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        failKind(key, "a text or null", *value);
    }
    // Lossy only in name: the JSON reader admits valid UTF-8 alone, and unlike QString::fromUtf8
    // this keeps a leading byte-order mark.
    return decodeUtf8Lossy(value->get_ref<const std::string&>());
}

QString requiredText(const Json& json, std::string_view key) {
    const Json* value = findField(json, key);
    if (value == nullptr) {
        throw TypeError("\"" + std::string(key) + "\" must be a text, not missing");
    }
    if (!value->is_string()) {
        failKind(key, "a text", *value);
    }
    return decodeUtf8Lossy(value->get_ref<const std::string&>());
}

std::optional<QString> cleanedText(const Json& json, std::string_view key) {
    const std::optional<QString> text = textOrNone(json, key);
    if (!text) {
        return std::nullopt;
    }
    QString trimmed = trimText(*text);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

std::optional<std::int64_t> truncatedNumber(const Json& json, std::string_view key) {
    const Json* value = findField(json, key);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    switch (value->type()) {
        case Json::value_t::number_integer:
            return value->get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            const auto unsignedValue = value->get<std::uint64_t>();
            constexpr auto kMax =
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            return static_cast<std::int64_t>(std::min(unsignedValue, kMax));
        }
        case Json::value_t::number_float: {
            const double number = std::trunc(value->get<double>());
            if (std::isnan(number)) {
                throw RangeError("\"" + std::string(key) + "\" is not a number");
            }
            // 2^63 is the first double beyond the range; -2^63 itself is inside it.
            constexpr double kLimit = 9223372036854775808.0;
            if (number >= kLimit) {
                return std::numeric_limits<std::int64_t>::max();
            }
            if (number < -kLimit) {
                return std::numeric_limits<std::int64_t>::min();
            }
            return static_cast<std::int64_t>(number);
        }
        default:
            failKind(key, "a number or null", *value);
    }
}

void checkTextOrNull(const Json& json, std::string_view key) {
    textOrNone(json, key);
}

void checkBoolOrNull(const Json& json, std::string_view key) {
    const Json* value = findField(json, key);
    if (value != nullptr && !value->is_null() && !value->is_boolean()) {
        failKind(key, "a boolean or null", *value);
    }
}

std::optional<QDateTime> parseIsoDateTime(QStringView text) {
    Cursor in(text);
    const std::optional<QDate> date = readDate(in);
    if (!date) {
        return std::nullopt;
    }
    if (in.atEnd()) {
        return QDateTime(*date, QTime(0, 0), Qt::LocalTime);
    }
    if (!in.take(u'T') && !in.take(u' ')) {
        return std::nullopt;
    }
    const std::optional<QTime> time = readTime(in);
    if (!time) {
        return std::nullopt;
    }
    QDateTime result;
    if (in.atEnd()) {
        result = QDateTime(*date, *time, Qt::LocalTime);
    } else if (in.take(u'Z')) {
        result = QDateTime(*date, *time, Qt::UTC);
    } else {
        const std::optional<int> offset = readOffset(in);
        if (!offset) {
            return std::nullopt;
        }
        result = QDateTime(*date, *time, Qt::UTC).addSecs(-*offset);
    }
    if (!in.atEnd() || !result.isValid()) {
        return std::nullopt;
    }
    return result;
}

std::optional<QDateTime> readNewsTime(const Json& value) {
    if (value.is_null()) {
        return std::nullopt;
    }
    const QString text = trimText(textForm(value));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // The service writes its times without a zone, meaning UTC.
    QString asUtc = text;
    const qsizetype space = asUtc.indexOf(QChar(u' '));
    if (space >= 0) {
        asUtc[space] = QChar(u'T');
    }
    asUtc.append(QChar(u'Z'));
    if (auto utc = parseIsoDateTime(asUtc)) {
        return utc;
    }
    return parseIsoDateTime(text);
}

std::optional<QDateTime> newsTime(const Json& json, std::string_view key) {
    const Json* value = findField(json, key);
    return value == nullptr ? std::nullopt : readNewsTime(*value);
}

}  // namespace orvane::received
