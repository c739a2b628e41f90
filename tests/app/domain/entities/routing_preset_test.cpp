/*
 * Covers a routing preset from its stored map to its copies. Reading requires a text id, fills
 * everything else with defaults and turns odd list elements into text, but refuses a field whose
 * own kind is wrong. Writing produces a fixed order of keys that reads back to an equal preset.
 * One filled sample serves the round trip, the rule count and the copy tests, so changing its
 * lists changes the numbers expected there.
 */
#include "app/domain/entities/routing_preset.h"

#include "app/core/utils/errors.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Each rule list has at least one entry and both flags are false, the opposite of their default,
// so a field lost in writing or reading shows up as a difference.
RoutingPreset filledPreset() {
    return RoutingPreset({
        .id = "ru_split",
        .name = "Россия напрямую",
        .description = "Russian sites go direct",
        .author = "imported",
        .globalProxy = false,
        .bypassLan = false,
        .directDomains = {"ya.ru"},
        .directDomainSuffixes = {".ru", ".рф", "su"},
        .directDomainKeywords = {"yandex"},
        .proxyDomains = {"t.me"},
        .proxyDomainSuffixes = {"telegram.org"},
        .proxyDomainKeywords = {"tg"},
        .blockDomains = {"ads.example"},
        .blockDomainSuffixes = {"doubleclick.net"},
        .directIps = {"10.0.0.0/8", "192.168.0.0/16"},
        .proxyIps = {"91.108.4.0/22"},
        .blockIps = {"1.2.3.4/32"},
        .directPorts = {"53"},
        .proxyPorts = {"443", "8000-9000"},
        .blockPorts = {"25"},
    });
}

TEST(RoutingPresetTest, AMapWithOnlyAnIdGivesAnEmptyPresetWithBothFlagsOn) {
    const RoutingPreset read = RoutingPreset::fromMap(Json{{"id", "__empty__"}});
    // Equality with the two-argument constructor ties the defaults of the reader to those of the
    // class; the checks after it spell them out.
    EXPECT_EQ(read, RoutingPreset("__empty__", ""));
    EXPECT_EQ(read.name(), QString());
    EXPECT_EQ(read.author(), QString());
    EXPECT_TRUE(read.globalProxy());
    EXPECT_TRUE(read.bypassLan());
    EXPECT_EQ(read.ruleCount(), 0);

    // Null reads like absent.
    Json nulls = {{"id", "x"}, {"name", nullptr}, {"globalProxy", nullptr}};
    // Takes the keys from the class itself, so each list named in kRuleLists is tested with null.
    for (const auto& [key, list] : RoutingPreset::kRuleLists) {
        nulls[key] = nullptr;
    }
    EXPECT_EQ(RoutingPreset::fromMap(nulls), RoutingPreset("x", ""));
}

TEST(RoutingPresetTest, ListElementsThatAreNotTextsKeepTheirTextForm) {
    const RoutingPreset read = RoutingPreset::fromMap(
        parseUntrustedJson(R"({"id":"p","directPorts":[443,"80-90",1.5,true,null],)"
                           R"("blockIps":[["a",1]],"proxyDomains":[{"k":"v"}]})"));
    // Elements are converted one by one and none is dropped, so even null stays as the text "null"
    // and counts as a rule.
    EXPECT_EQ(read.directPorts(), (QStringList{"443", "80-90", "1.5", "true", "null"}));
    // A nested list becomes one text, without quotes around a, and is not flattened into two
    // rules.
    EXPECT_EQ(read.blockIps(), QStringList{"[a, 1]"});
    EXPECT_EQ(read.proxyDomains(), QStringList{"{k: v}"});
}

TEST(RoutingPresetTest, AMissingIdOrAValueOfTheWrongKindFails) {
    // Apart from the missing or null id and the top-level array, each entry has a valid id and one
    // bad field. Flags must be real booleans, so "true" and 0 both fail, and a single text does
    // not stand for a list of one.
    for (const char* stored : {
             R"({})",
             R"({"id":null})",
             R"({"id":7})",
             R"({"id":"p","name":1})",
             R"({"id":"p","description":false})",
             R"({"id":"p","author":[]})",
             R"({"id":"p","globalProxy":"true"})",
             R"({"id":"p","bypassLan":0})",
             R"({"id":"p","directDomains":"ya.ru"})",
             R"({"id":"p","blockPorts":{"0":"25"}})",
             R"(["id"])",
         }) {
        SCOPED_TRACE(stored);
        EXPECT_THROW(RoutingPreset::fromMap(parseUntrustedJson(stored)), TypeError);
    }
}

TEST(RoutingPresetTest, StoredMapHasTheTwentyKeysInOrderAndReadsBackTheSame) {
    const RoutingPreset preset = filledPreset();
    const Json map = preset.toMap();
    // The keys are gathered in the order the map yields them, so moving a key fails the test just
    // as losing one does.
    std::vector<std::string> keys;
    for (const auto& item : map.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"id",
                                              "name",
                                              "description",
                                              "author",
                                              "globalProxy",
                                              "bypassLan",
                                              "directDomains",
                                              "directDomainSuffixes",
                                              "directDomainKeywords",
                                              "proxyDomains",
                                              "proxyDomainSuffixes",
                                              "proxyDomainKeywords",
                                              "blockDomains",
                                              "blockDomainSuffixes",
                                              "directIps",
                                              "proxyIps",
                                              "blockIps",
                                              "directPorts",
                                              "proxyPorts",
                                              "blockPorts"}));
    EXPECT_EQ(map["name"], "Россия напрямую");
    EXPECT_EQ(map["globalProxy"], false);
    EXPECT_EQ(map["directDomainSuffixes"], (Json{".ru", ".рф", "su"}));
    EXPECT_EQ(RoutingPreset::fromMap(map), preset);
    // Empty lists and an empty name must survive the trip as well.
    EXPECT_EQ(RoutingPreset::fromMap(RoutingPreset("e", "").toMap()), RoutingPreset("e", ""));
}

TEST(RoutingPresetTest, RuleCountAddsUpAllFourteenLists) {
    EXPECT_EQ(RoutingPreset("__empty__", "").ruleCount(), 0);
    // Three suffixes and two ports make 5: entries are counted, not lists in use.
    EXPECT_EQ(RoutingPreset(
                  {.id = "p", .directDomainSuffixes = {"a", "b", "c"}, .blockPorts = {"25", "465"}})
                  .ruleCount(),
              5);
    // By group, the domain lists hold 8 entries (5 direct, 3 proxy and block suffixes aside from
    // them are counted below), so read the total as 5 direct, 3 proxy and 2 block domains, 4
    // address ranges and 4 ports, which is 18.
    EXPECT_EQ(filledPreset().ruleCount(), 18);
}

TEST(RoutingPresetTest, CopyWithKeepsIdAndAuthorAndReplacesWhatIsGiven) {
    const RoutingPreset base = filledPreset();
    // An empty list is a given value and clears the suffixes, while a list left out is kept.
    const RoutingPreset copy = base.copyWith({.name = "Edited",
                                              .globalProxy = true,
                                              .directDomainSuffixes = QStringList{},
                                              .blockPorts = QStringList{"23"}});
    EXPECT_EQ(copy.id(), base.id());
    EXPECT_EQ(copy.author(), base.author());
    EXPECT_EQ(copy.name(), QString("Edited"));
    EXPECT_TRUE(copy.globalProxy());
    // Not given, so it stays false as in the base and does not return to the default of true.
    EXPECT_FALSE(copy.bypassLan());
    EXPECT_TRUE(copy.directDomainSuffixes().isEmpty());
    EXPECT_EQ(copy.blockPorts(), QStringList{"23"});
    EXPECT_EQ(copy.directIps(), base.directIps());
    // The three suffixes are gone and one blocked port replaced another, so 18 becomes 15.
    EXPECT_EQ(copy.ruleCount(), base.ruleCount() - 3);
    EXPECT_EQ(base.copyWith({}), base);
}

}  // namespace
}  // namespace orvane
