/*
 * Exercises the preset of device parameters through its life as stored JSON: reading a map with
 * defaults, refusing values of the wrong kind, writing the map back and making changed copies. The
 * reader is lenient in some places and strict in others. A missing field or an unknown mode name
 * falls back to a default, while a value of another JSON kind throws TypeError. Ids are generated
 * when none is stored, so the tests check their shape or take them from the object instead of
 * expecting a fixed text.
 */
#include "app/domain/entities/device_params_preset.h"

#include "app/core/utils/errors.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Accepts lowercase hex only and checks the two marked positions: the third group must start with
// 4 (the version) and the fourth with 8, 9, a or b (the variant). A UUID in capitals or in braces
// would not match.
bool isUuidV4(const QString& text) {
    static const QRegularExpression pattern(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    return pattern.match(text).hasMatch();
}

TEST(HwidPrivacyModeTest, NamesAndStoredReading) {
    // Going through the shared array covers each mode listed there. The round trip shows that a
    // name and its reader agree, but not what the name is, hence the literal check after the loop.
    for (const HwidPrivacyMode mode : kHwidPrivacyModes) {
        EXPECT_EQ(hwidPrivacyModeFromName(hwidPrivacyModeName(mode)), mode);
    }
    EXPECT_EQ(hwidPrivacyModeName(HwidPrivacyMode::random), "random");

    // A stored mode that is absent, empty or not an exact name reads as real. Neither case nor
    // blanks are forgiven, so " none" with its leading space also gives real, not none.
    const std::pair<std::optional<QString>, HwidPrivacyMode> cases[] = {
        {QStringLiteral("real"), HwidPrivacyMode::real},
        {QStringLiteral("random"), HwidPrivacyMode::random},
        {QStringLiteral("none"), HwidPrivacyMode::none},
        {QStringLiteral("Random"), HwidPrivacyMode::real},  // names compare exactly
        {QStringLiteral(" none"), HwidPrivacyMode::real},
        {QStringLiteral(""), HwidPrivacyMode::real},
        {std::nullopt, HwidPrivacyMode::real},
    };
    for (const auto& [stored, expected] : cases) {
        // The label keeps the absent value apart from the empty text, which would otherwise look
        // the same in a failure message.
        SCOPED_TRACE(stored.value_or("<none>").toStdString());
        EXPECT_EQ(hwidPrivacyModeFromStored(stored), expected);
    }
}

TEST(DeviceParamsPresetTest, ReadsDefaultsAndEveryField) {
    const DeviceParamsPreset empty = DeviceParamsPreset::fromMap(Json::object());
    EXPECT_TRUE(isUuidV4(empty.id()));
    EXPECT_NE(DeviceParamsPreset::fromMap(Json::object()).id(), empty.id())
        << "a map without an id gets a new one at every read";
    EXPECT_EQ(empty.name(), "Preset");
    EXPECT_EQ(empty.userAgent(), std::nullopt);
    EXPECT_EQ(empty.hwid(), std::nullopt);
    EXPECT_EQ(empty.deviceOs(), std::nullopt);
    EXPECT_EQ(empty.osVersion(), std::nullopt);
    EXPECT_EQ(empty.deviceModel(), std::nullopt);
    EXPECT_EQ(empty.hwidMode(), HwidPrivacyMode::real);
    // A null id counts as absent and gets a generated one, unlike an id of another kind, which
    // makes the read fail.
    EXPECT_TRUE(isUuidV4(DeviceParamsPreset::fromMap(parseUntrustedJson(R"({"id":null})")).id()));

    // The keys stand in the reverse of the order in which toMap writes them, so the read has to go
    // by key and not by position.
    const DeviceParamsPreset full = DeviceParamsPreset::fromMap(parseUntrustedJson(
        R"({"hwidMode":"none","hwid":"H","deviceModel":"M","osVersion":"11","deviceOs":"Android",)"
        R"("userAgent":"UA/1","name":"Phone","id":"p1"})"));
    EXPECT_EQ(full.fields(), (DeviceParamsPreset::Fields{.id = "p1",
                                                         .name = "Phone",
                                                         .userAgent = QStringLiteral("UA/1"),
                                                         .hwid = QStringLiteral("H"),
                                                         .deviceOs = QStringLiteral("Android"),
                                                         .osVersion = QStringLiteral("11"),
                                                         .deviceModel = QStringLiteral("M"),
                                                         .hwidMode = HwidPrivacyMode::none}));
    // A mode that is text but not a known name is no error: "NONE" falls back to real. Only a
    // value that is not text, such as 0, throws.
    EXPECT_EQ(DeviceParamsPreset::fromMap(parseUntrustedJson(R"({"id":"a","hwidMode":"NONE"})"))
                  .hwidMode(),
              HwidPrivacyMode::real);
}

TEST(DeviceParamsPresetTest, AValueOfAnotherKindFailsTheRead) {
    // Each object holds a single bad value and no other key, so the exception can only come from
    // that field; a missing id alone would not throw. The last entry is a whole document that is
    // not an object.
    for (const char* text : {R"({"id":1})", R"({"name":false})", R"({"userAgent":2})",
                             R"({"hwid":[]})", R"({"deviceOs":{}})", R"({"osVersion":11})",
                             R"({"deviceModel":true})", R"({"hwidMode":0})", "[]"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(DeviceParamsPreset::fromMap(parseUntrustedJson(text)), TypeError);
    }
}

TEST(DeviceParamsPresetTest, StoredMapOrderAndRoundTrip) {
    const DeviceParamsPreset preset({.id = "p",
                                     .name = "N",
                                     .userAgent = QStringLiteral("UA"),
                                     .hwid = QStringLiteral("HW"),
                                     .deviceOs = std::nullopt,
                                     .osVersion = QStringLiteral("10"),
                                     .deviceModel = QStringLiteral("Model"),
                                     .hwidMode = HwidPrivacyMode::random});
    // Comparing the text pins the order of the keys as well as the values. It also shows that an
    // unset field is written as null and not left out, as with deviceOs here, and that hwid comes
    // after deviceModel although Fields declares it earlier.
    EXPECT_EQ(toCompactJson(preset.toMap()),
              R"({"id":"p","name":"N","userAgent":"UA","deviceOs":null,"osVersion":"10",)"
              R"("deviceModel":"Model","hwid":"HW","hwidMode":"random"})");
    EXPECT_EQ(DeviceParamsPreset::fromMap(preset.toMap()), preset);
}

TEST(DeviceParamsPresetTest, CreateAndCopyWith) {
    const DeviceParamsPreset created = DeviceParamsPreset::create("Laptop");
    EXPECT_TRUE(isUuidV4(created.id()));
    // The expected id has to come from the created object because it differs on each run. The
    // fields not named here take the defaults of Fields, so create sets nothing beyond id and
    // name.
    EXPECT_EQ(created.fields(), (DeviceParamsPreset::Fields{.id = created.id(), .name = "Laptop"}));

    const DeviceParamsPreset filled = created.copyWith(
        {.userAgent = QStringLiteral("UA"), .hwid = QStringLiteral("H")}, HwidPrivacyMode::random);
    // A copy stands for the same preset and keeps the id; no new one is generated as in create.
    EXPECT_EQ(filled.id(), created.id());
    EXPECT_EQ(filled.name(), "Laptop");
    EXPECT_EQ(filled.userAgent(), QStringLiteral("UA"));
    EXPECT_EQ(filled.hwid(), QStringLiteral("H"));
    EXPECT_EQ(filled.deviceOs(), std::nullopt);
    EXPECT_EQ(filled.hwidMode(), HwidPrivacyMode::random);

    // Values left out are kept (none cannot clear them); the mode is always replaced.
    const DeviceParamsPreset changed = filled.copyWith(
        {.deviceOs = QStringLiteral("Linux"), .hwid = QStringLiteral("")}, HwidPrivacyMode::real);
    EXPECT_EQ(changed.userAgent(), QStringLiteral("UA"));
    EXPECT_EQ(changed.deviceOs(), QStringLiteral("Linux"));
    EXPECT_EQ(changed.hwid(), QStringLiteral("")) << "an empty text is a given value";
    EXPECT_EQ(changed.hwidMode(), HwidPrivacyMode::real);
}

}  // namespace
}  // namespace orvane
