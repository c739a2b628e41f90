/*
 * Tests the low-level readers for received values: one turns JSON into a point in time, the other
 * into a 64-bit integer. The time tests depend on a known local zone, so a guard object changes
 * the TZ variable of the process and puts it back at the end of the scope. For times, anything
 * unusable gives no value, whereas the number reader throws on a wrong kind.
 */
#include "app/domain/entities/received_fields.h"

#include "app/core/utils/errors.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <ctime>
#include <limits>
#include <optional>

namespace orvane {
namespace {

// Local time five and a half hours east of UTC, so that a time read as local can never pass for
// one read as UTC, whatever zone the machine is in.
class FixedLocalZone {
  public:
    // Both values are taken before the body overwrites TZ. The flag is needed because qgetenv
    // returns an empty array for an unset variable as well as for an empty one.
    FixedLocalZone() : had_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ")) {
        // POSIX counts the offset westward, so the minus sign puts the zone east of UTC.
        qputenv("TZ", "XST-05:30");
        // The C runtime may keep using the previous zone until tzset reads the variable again.
        tzset();
    }
    ~FixedLocalZone() {
        // A variable that was not set has to be removed; writing back the empty value would leave
        // it set.
        if (had_) {
            qputenv("TZ", old_);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

  private:
    bool had_;
    QByteArray old_;
};

QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

TEST(NewsTimeTest, ZonelessTimesAreUtcDatesAloneLocalAndTheRestAsWritten) {
    // Must be created before any local time is worked out and live until the last comparison.
    const FixedLocalZone zone;
    const QDateTime localMidnight(QDate(2025, 3, 1), QTime(0, 0), Qt::LocalTime);
    // Proves that the zone change took effect: midnight at +05:30 is 18:30 UTC on the day before.
    // Without this, the rows expecting local midnight would prove little.
    ASSERT_EQ(localMidnight, utc(2025, 2, 28, 18, 30));

    struct Case {
        Json value;
        std::optional<QDateTime> expected;
    };
    // Offsets are taken off to reach UTC: 14:05:09 at +03:00 is 11:05:09, and at -0130 it is
    // 15:35:09. Fractions may follow a dot or a comma and are cut to milliseconds, so .123456
    // gives 123. The bare number 20250301 reads like the same digits as text. Refused are
    // impossible dates, hour 24, a space before the offset, half-compact dates, year 0000 and
    // full-width digits.
    const Case cases[] = {
        {"2025-03-01 14:05:09", utc(2025, 3, 1, 14, 5, 9)},
        {"2025-03-01T14:05:09", utc(2025, 3, 1, 14, 5, 9)},
        {"\u00A0 2025-03-01 14:05:09.5 \n", utc(2025, 3, 1, 14, 5, 9, 500)},
        {"2025-03-01 14:05", utc(2025, 3, 1, 14, 5)},
        {"2025-03-01T14", utc(2025, 3, 1, 14, 0)},
        {"20250301T140509,25", utc(2025, 3, 1, 14, 5, 9, 250)},
        {"2025-03-01T14:05:09Z", utc(2025, 3, 1, 14, 5, 9)},
        {"2025-03-01T14:05:09+03:00", utc(2025, 3, 1, 11, 5, 9)},
        {"2025-03-01T14:05:09.123456+00", utc(2025, 3, 1, 14, 5, 9, 123)},
        {"2025-03-01 14:05:09-0130", utc(2025, 3, 1, 15, 35, 9)},
        {"2025-03-01", localMidnight},
        {"20250301", localMidnight},
        {20250301, localMidnight},
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {true, std::nullopt},
        {Json::array({"2025-03-01"}), std::nullopt},
        {"2025-02-29", std::nullopt},
        {"2025-13-01", std::nullopt},
        {"2025-03-01T24:00:00", std::nullopt},
        {"2025-03-01T14:60", std::nullopt},
        {"2025-03-01T14:05:09+24:00", std::nullopt},
        {"2025-03-01 14:05:09 +03:00", std::nullopt},
        {"2025-03-01T14:05:09Zjunk", std::nullopt},
        {"2025-03-01T14:05:09.", std::nullopt},
        {"2025-0301", std::nullopt},
        {"01.03.2025", std::nullopt},
        {"0000-01-01", std::nullopt},
        {"\uFF12\uFF10\uFF12\uFF15-03-01", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        const std::optional<QDateTime> read = received::readNewsTime(c.value);
        // Ends the test if only one side has a value, so the dereferences below cannot meet an
        // empty optional.
        ASSERT_EQ(read.has_value(), c.expected.has_value());
        if (read) {
            EXPECT_EQ(*read, *c.expected) << read->toString(Qt::ISODateWithMs).toStdString();
        }
    }
}

TEST(NewsTimeTest, ALeapDayExistsInLeapYearsOnly) {
    // Only the presence of a result is checked, so this test does not need the fixed zone.
    EXPECT_TRUE(received::parseIsoDateTime(u"2024-02-29").has_value());
    EXPECT_FALSE(received::parseIsoDateTime(u"2023-02-29").has_value());
}

TEST(ReceivedFieldsTest, NumbersKeepTheirIntegerPartWithinTheSixtyFourBitRange) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* json;
        std::optional<std::int64_t> expected;
    };
    // Fractions are dropped toward zero, and values beyond the range stop at its ends:
    // 18446744073709551615 and 1e300 both give the maximum. Null and an absent key give no value,
    // which stays distinct from 0.
    const Case cases[] = {
        {R"({"n":7.9})", 7},
        {R"({"n":-7.9})", -7},
        {R"({"n":-0.5})", 0},
        {R"({"n":42})", 42},
        {R"({"n":9223372036854775807})", kMax},
        {R"({"n":18446744073709551615})", kMax},
        {R"({"n":1e300})", kMax},
        {R"({"n":-1e300})", kMin},
        {R"({"n":-9223372036854775808})", kMin},
        {R"({"n":null})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(received::truncatedNumber(parseUntrustedJson(c.json), "n"), c.expected);
    }
    for (const char* wrong : {R"({"n":"7"})", R"({"n":true})", R"({"n":[7]})"}) {
        SCOPED_TRACE(wrong);
        EXPECT_THROW(received::truncatedNumber(parseUntrustedJson(wrong), "n"), TypeError);
    }
}

}  // namespace
}  // namespace orvane
