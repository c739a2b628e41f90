#include "app/domain/entities/server_profile.h"

#include "app/core/utils/errors.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

Json parse(const char* text) {
    return parseUntrustedJson(text);
}

TEST(ServerProfileTest, AbsentAndNullGiveTheDefaults) {
    const ServerProfile::Fields defaults{.id = "",
                                         .name = "Unnamed",
                                         .protocol = "unknown",
                                         .address = "",
                                         .port = 0,
                                         .transport = std::nullopt,
                                         .remark = std::nullopt,
                                         .subscribeUrl = std::nullopt,
                                         .sortIndex = 0};
    for (const char* text :
         {"{}",
          R"({"id":null,"name":null,"protocol":null,"address":null,"port":null,)"
          R"("transport":null,"remark":null,"subscribeUrl":null,"sortIndex":null})",
          R"({"unknownKey":[1,2],"port":null})"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ServerProfile::fromMap(parse(text)).fields(), defaults);
    }
}

TEST(ServerProfileTest, ReadsEveryField) {
    const ServerProfile server = ServerProfile::fromMap(parse(
        R"({"sortIndex":-3,"id":"s1","name":"🇩🇪 Berlin","protocol":"vless","address":"h.example",)"
        R"("port":443,"transport":"ws","remark":"vless://u@h.example:443#Berlin",)"
        R"("subscribeUrl":"https://sub.example/a"})"));
    EXPECT_EQ(server.fields(), (ServerProfile::Fields{
                                   .id = "s1",
                                   .name = QStringLiteral("🇩🇪 Berlin"),
                                   .protocol = "vless",
                                   .address = "h.example",
                                   .port = 443,
                                   .transport = QStringLiteral("ws"),
                                   .remark = QStringLiteral("vless://u@h.example:443#Berlin"),
                                   .subscribeUrl = QStringLiteral("https://sub.example/a"),
                                   .sortIndex = -3,
                               }));
}

TEST(ServerProfileTest, AValueOfAnotherKindFailsTheRead) {
    for (const char* text :
         {R"({"port":"443"})", R"({"port":443.0})", R"({"sortIndex":"1"})", R"({"sortIndex":true})",
          R"({"id":7})", R"({"name":["a"]})", R"({"protocol":false})", R"({"address":{}})",
          R"({"transport":1})", R"({"remark":true})", R"({"subscribeUrl":[]})", "[]", "null",
          R"("text")"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ServerProfile::fromMap(parse(text)), TypeError);
    }
}

TEST(ServerProfileTest, StoredMapHasTheNineKeysInOrderWithNulls) {
    const ServerProfile server(
        {.id = "id-1", .name = "A", .protocol = "trojan", .address = "1.2.3.4", .port = 8443});
    EXPECT_EQ(toCompactJson(server.toMap()),
              R"({"id":"id-1","name":"A","protocol":"trojan","address":"1.2.3.4","port":8443,)"
              R"("transport":null,"remark":null,"subscribeUrl":null,"sortIndex":0})");
}

TEST(ServerProfileTest, RoundTripAndSortIndexCopy) {
    const ServerProfile server({.id = "x",
                                .name = QStringLiteral("Сервер \u00e9"),
                                .protocol = "vmess",
                                .address = "::1",
                                .port = 65535,
                                .transport = QStringLiteral("grpc"),
                                .remark = QStringLiteral("vmess://eyJ2IjoiMiJ9"),
                                .subscribeUrl = QStringLiteral(""),
                                .sortIndex = 1'700'000'000'000});
    EXPECT_EQ(ServerProfile::fromMap(server.toMap()), server);
    // Through the text a store file would hold, too.
    EXPECT_EQ(ServerProfile::fromMap(parse(toCompactJson(server.toMap()).c_str())), server);

    const ServerProfile moved = server.withSortIndex(7);
    EXPECT_EQ(moved.sortIndex(), 7);
    ServerProfile::Fields expected = server.fields();
    expected.sortIndex = 7;
    EXPECT_EQ(moved.fields(), expected);
    EXPECT_EQ(server.sortIndex(), 1'700'000'000'000) << "the original is unchanged";
}

}  // namespace
}  // namespace orvane
