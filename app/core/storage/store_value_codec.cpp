/*
 * Turns a Json value into type-tagged little-endian bytes and back. Writing recurses through
 * encode(), which picks a type byte per value and lets a list of one kind share a single one.
 * Reading goes through a Reader, whose position moves forward over a borrowed view as value() and
 * its helpers consume bytes; decodeStoreValue() then insists that nothing is left. Both directions
 * count nesting from 0 against the same limit and throw StoreFormatError on failure.
 */
#include "app/core/storage/store_value_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "app/core/utils/json.h"
#include "app/core/utils/utf8.h"

namespace orvane {

namespace {

// Shifting fixes the byte order whatever the host's own is: 300 becomes 2C 01 00 00.
void putU32(QByteArray& out, std::uint32_t v) {
    const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    out.append(bytes, 4);
}

// Writes the bit pattern, lowest byte first: 1.0 is six zero bytes, then F0 3F.
void putDouble(QByteArray& out, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    char bytes[8];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<char>(bits >> (8 * i));
    }
    out.append(bytes, 8);
}

// Counts travel in four bytes. Without the check a size of 2^32 + 1 would be written as 1, and the
// reader would take the rest for further values.
std::uint32_t countOf(std::size_t size) {
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        throw StoreFormatError("A stored value is too large.");
    }
    return static_cast<std::uint32_t>(size);
}

// The count is in bytes, not characters. The type byte is left to the caller, because elements of
// a text list go without one.
void putText(QByteArray& out, const std::string& text) {
    putU32(out, countOf(text.size()));
    out.append(text.data(), static_cast<qsizetype>(text.size()));
}

// Unsigned values are read as such because those from 2^63 up would turn negative through int64.
// They still read back clamped to the int64 maximum.
double integerAsDouble(const Json& value) {
    return value.is_number_unsigned() ? static_cast<double>(value.get<std::uint64_t>())
                                      : static_cast<double>(value.get<std::int64_t>());
}

// A narrow type needs one kind for the whole list, as the elements then carry no type of their
// own. [1, 2] becomes an integer list, while [1, 2.5] stays general so that 1 reads back as an
// integer.
std::uint8_t listTypeOf(const Json& list) {
    // An empty list satisfies each predicate below, so without this exit it would be written as a
    // text list.
    if (list.empty()) {
        return store_type::list;
    }
    auto all = [&](auto predicate) {
        for (const auto& element : list) {
            if (!predicate(element)) {
                return false;
            }
        }
        return true;
    };
    if (all([](const Json& e) { return e.is_string(); })) {
        return store_type::textList;
    }
    if (all([](const Json& e) { return e.is_number_integer(); })) {
        return store_type::integerList;
    }
    if (all([](const Json& e) { return e.is_number_float(); })) {
        return store_type::float64List;
    }
    if (all([](const Json& e) { return e.is_boolean(); })) {
        return store_type::booleanList;
    }
    return store_type::list;
}

// The outermost value has depth 0 and children one more, so depth 512 is still accepted and 513
// throws. A throw part way leaves the bytes appended so far in `out`.
void encode(const Json& value, QByteArray& out, int depth) {
    if (depth > kMaxStoreValueDepth) {
        throw StoreFormatError("A stored value is nested too deeply.");
    }
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            out.append(char(store_type::null));
            return;
        case Json::value_t::boolean:
            out.append(char(store_type::boolean));
            out.append(char(value.get<bool>() ? 1 : 0));
            return;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            out.append(char(store_type::integer));
            putDouble(out, integerAsDouble(value));
            return;
        case Json::value_t::number_float:
            out.append(char(store_type::float64));
            putDouble(out, value.get<double>());
            return;
        case Json::value_t::string:
            out.append(char(store_type::text));
            putText(out, value.get_ref<const std::string&>());
            return;
        case Json::value_t::binary: {
            const auto& bytes = value.get_binary();
            out.append(char(store_type::bytes));
            putU32(out, countOf(bytes.size()));
            out.append(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<qsizetype>(bytes.size()));
            return;
        }
        case Json::value_t::array: {
            // The type byte stands once, before the count: [1, 2] takes 1 + 4 + 2 * 8 = 21 bytes.
            // In a general list encode() gives each element its own type byte as well.
            const std::uint8_t type = listTypeOf(value);
            out.append(char(type));
            putU32(out, countOf(value.size()));
            for (const auto& element : value) {
                switch (type) {
                    case store_type::textList:
                        putText(out, element.get_ref<const std::string&>());
                        break;
                    case store_type::integerList:
                        putDouble(out, integerAsDouble(element));
                        break;
                    case store_type::float64List:
                        putDouble(out, element.get<double>());
                        break;
                    case store_type::booleanList:
                        out.append(char(element.get<bool>() ? 1 : 0));
                        break;
                    default:
                        encode(element, out, depth + 1);
                        break;
                }
            }
            return;
        }
        case Json::value_t::object:
            out.append(char(store_type::map));
            putU32(out, countOf(value.size()));
            for (const auto& [key, element] : value.items()) {
                // Keys carry a type byte too, since Reader::mapKey() looks at it to choose how to
                // read them. {"a": true} comes to 13 bytes: 5 for type and count, 6 for the key, 2
                // for the value.
                out.append(char(store_type::text));
                putText(out, key);
                encode(element, out, depth + 1);
            }
            return;
    }
}

// Reads from a bounded view; every count is checked against the bytes that are left before
// anything is allocated for it.
class Reader {
  public:
    // Keeps a view, not a copy: the bytes must stay alive while the reader is in use.
    explicit Reader(QByteArrayView data) : data_(data) {}

    bool atEnd() const { return pos_ == data_.size(); }

    // Reads the value that starts at pos_ and leaves pos_ just behind it, so lists and maps can
    // call it again for the next element.
    Json value(int depth) {
        if (depth > kMaxStoreValueDepth) {
            fail("nested too deeply");
        }
        const std::uint8_t type = byte();
        switch (type) {
            case store_type::null:
                return nullptr;
            case store_type::integer:
            case store_type::localTime:
                return storedDoubleToInteger(float64());
            case store_type::float64:
                return float64();
            case store_type::boolean:
                return byte() != 0;
            case store_type::text:
                return text();
            case store_type::bytes: {
                const std::uint32_t n = count(1);
                const auto* begin = reinterpret_cast<const std::uint8_t*>(data_.data() + pos_);
                pos_ += n;
                return Json::binary(std::vector<std::uint8_t>(begin, begin + n));
            }
            case store_type::integerList:
                // The first argument is the least an element can take: 8 for a double, 4 for the
                // length of an empty text, 1 for the type byte of a null.
                return listOf(8, [&] { return Json(storedDoubleToInteger(float64())); });
            case store_type::float64List:
                return listOf(8, [&] { return Json(float64()); });
            case store_type::booleanList:
                return listOf(1, [&] { return Json(byte() != 0); });
            case store_type::textList:
                return listOf(4, [&] { return Json(text()); });
            case store_type::list:
                return listOf(1, [&] { return value(depth + 1); });
            case store_type::map: {
                // Each entry takes at least two type bytes.
                const std::uint32_t n = count(2);
                Json map = Json::object();
                auto& members = map.get_ref<Json::object_t&>();
                // Records have a handful of fields; a larger count is only trusted as it is read,
                // for the same reason as in listOf().
                members.reserve(std::min<std::uint32_t>(n, 16));
                for (std::uint32_t i = 0; i < n; ++i) {
                    std::string name = mapKey(depth + 1);
                    Json element = value(depth + 1);
                    // A name seen before keeps its place and takes the later value.
                    const auto it = members.find(name);
                    if (it != members.end()) {
                        it->second = std::move(element);
                    } else {
                        members.emplace_back(std::move(name), std::move(element));
                    }
                }
                return map;
            }
            case store_type::bigInteger:
                return bigInteger();
            case store_type::zonedTime: {
                const std::int64_t ms = storedDoubleToInteger(float64());
                // Has to be consumed though its value is dropped, or the next read would start on
                // the flag.
                byte();  // the UTC flag; the program keeps times as plain milliseconds
                return ms;
            }
            default:
                fail("unknown value type " + std::to_string(type));
        }
    }

  private:
    // Map keys are texts in everything this program writes; another kind of key is kept under
    // its text form.
    std::string mapKey(int depth) {
        need(1);
        // Looks without moving pos_: if the key is not a text, value() below still has to find the
        // type byte there.
        if (static_cast<std::uint8_t>(data_[pos_]) == store_type::text) {
            ++pos_;
            return text();
        }
        const Json key = value(depth);
        return key.is_string() ? key.get<std::string>() : textForm(key).toStdString();
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw StoreFormatError("Unreadable stored value: " + what + ".");
    }

    void need(qsizetype n) const {
        if (n < 0 || data_.size() - pos_ < n) {
            fail("unexpected end");
        }
    }

    std::uint8_t byte() {
        need(1);
        return static_cast<std::uint8_t>(data_[pos_++]);
    }

    std::uint32_t u32() {
        need(4);
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            // The cast to an unsigned byte comes first: where char is signed, 0x80 would widen to
            // 0xFFFFFF80 and spoil the higher bytes.
            v |= std::uint32_t(static_cast<std::uint8_t>(data_[pos_ + i])) << (8 * i);
        }
        pos_ += 4;
        return v;
    }

    // A count of items that take at least `minItemSize` bytes each must fit in what is left.
    std::uint32_t count(qsizetype minItemSize) {
        const std::uint32_t n = u32();
        // With 20 bytes left and 8-byte items the limit is 2, so a count of 3 fails before an
        // element is read.
        if (static_cast<qsizetype>(n) > (data_.size() - pos_) / minItemSize) {
            fail("count beyond the data");
        }
        return n;
    }

    double float64() {
        need(8);
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) {
            bits |= std::uint64_t(static_cast<std::uint8_t>(data_[pos_ + i])) << (8 * i);
        }
        pos_ += 8;
        return std::bit_cast<double>(bits);
    }

    std::string text() {
        const std::uint32_t n = count(1);
        const QByteArrayView bytes = data_.sliced(pos_, n);
        if (!isValidUtf8(bytes)) {
            fail("malformed UTF-8");
        }
        pos_ += n;
        return std::string(bytes.data(), bytes.size());
    }

    // `element` is called once per item and has to advance pos_ itself; if it runs out of bytes,
    // its exception ends the whole read.
    template <typename Element>
    Json listOf(qsizetype minItemSize, Element element) {
        const std::uint32_t n = count(minItemSize);
        Json list = Json::array();
        // Only flat lists reserve: a nested list's count is bounded by the bytes left, but every
        // level of nesting could claim those same bytes again.
        if (minItemSize > 1) {
            list.get_ref<Json::array_t&>().reserve(n);
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            list.push_back(element());
        }
        return list;
    }

    // The layout is one length byte, then that many characters of decimal text with an optional
    // sign. Values outside int64 end up at its nearer limit rather than failing.
    Json bigInteger() {
        const std::uint8_t n = byte();
        need(n);
        const std::string digits(data_.data() + pos_, n);
        pos_ += n;
        std::size_t i = (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) ? 1 : 0;
        if (i == digits.size()) {
            fail("empty big integer");
        }
        const bool negative = digits[0] == '-';
        // Accumulate towards the sign's side so that the most negative value fits.
        std::int64_t v = 0;
        bool clamped = false;
        for (; i < digits.size(); ++i) {
            const char c = digits[i];
            if (c < '0' || c > '9') {
                fail("malformed big integer");
            }
            const int d = c - '0';
            // Once clamped, the loop goes on only to check that the remaining characters are
            // digits.
            if (clamped) {
                continue;
            }
            if (negative) {
                // Tested before multiplying, since signed overflow is undefined. With v at
                // -922337203685477580, a digit 8 gives exactly the minimum, while 9 moves the
                // bound to -922337203685477579 and clamps.
                if (v < (std::numeric_limits<std::int64_t>::min() + d) / 10) {
                    v = std::numeric_limits<std::int64_t>::min();
                    clamped = true;
                } else {
                    v = v * 10 - d;
                }
            } else if (v > (std::numeric_limits<std::int64_t>::max() - d) / 10) {
                v = std::numeric_limits<std::int64_t>::max();
                clamped = true;
            } else {
                v = v * 10 + d;
            }
        }
        return v;
    }

    QByteArrayView data_;
    qsizetype pos_ = 0;
};

}  // namespace

// The cast at the end is undefined for NaN and for values out of range, so these are dealt with
// first; infinities fall under the two clamps. -2.9 gives -2, and 1e300 the int64 maximum.
std::int64_t storedDoubleToInteger(double value) noexcept {
    if (std::isnan(value)) {
        return 0;
    }
    // 2^63 is exactly representable; anything at or above it clamps.
    constexpr double kLimit = 9223372036854775808.0;
    if (value >= kLimit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    // -2^63 itself is the int64 minimum and converts exactly, hence `<` here against `>=` above.
    if (value < -kLimit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

void encodeStoreValue(const Json& value, QByteArray& out) {
    encode(value, out, 0);
}

Json decodeStoreValue(QByteArrayView data) {
    Reader reader(data);
    Json value = reader.value(0);
    // value() stops at the end of the first value: the bytes 00 00 are a null and one byte too
    // many, and are refused here.
    if (!reader.atEnd()) {
        throw StoreFormatError("Unreadable stored value: trailing bytes.");
    }
    return value;
}

}  // namespace orvane
