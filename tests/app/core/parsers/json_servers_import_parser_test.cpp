/*
 * Feeds pasted JSON to the import parser and compares the servers it finds, in order. One text may
 * hold several documents with blank lines between them; each is read separately, so a broken one
 * loses only its own servers. A document can be a plain list, an object with "servers" or
 * "proxies", or a whole Xray or sing-box configuration. describe() prints each server on one line,
 * with the outbound decoded from its remark.
 */
#include "app/core/parsers/json_servers_import_parser.h"

#include "app/core/parsers/xray_outbound_remark_codec.h"

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orvane {
namespace {

QString readFixture(const char* name) {
    return test::readFixtureText(QStringLiteral("xray/") + QLatin1String(name));
}

// name|protocol|address|port|transport|stored outbound, one line per server.
QStringList describe(const QList<ServerProfile>& servers) {
    QStringList lines;
    for (const ServerProfile& server : servers) {
        std::string outbound = "-";
        // A remark may hold a single Xray outbound or a full configuration. The outbound is tried
        // first, and a remark that decodes as neither prints "-".
        if (const auto decoded = XrayOutboundRemarkCodec::decodeXrayOutbound(server.remark())) {
            outbound = toCompactJson(*decoded);
        } else if (XrayOutboundRemarkCodec::decodeXrayFullConfig(server.remark())) {
            // Only a marker: the stored configuration itself is not compared.
            outbound = "full";
        }
        // A server without a transport prints "-" in the fifth field, which differs from a known
        // plain "TCP".
        lines.append(QStringLiteral("%1|%2|%3|%4|%5|%6")
                         .arg(server.name(), server.protocol(), server.address())
                         .arg(server.port())
                         .arg(server.transport().value_or(QStringLiteral("-")),
                              QString::fromStdString(outbound)));
    }
    return lines;
}

TEST(JsonServersImportParser, DocumentsGiveTheirServersInOrder) {
    struct Case {
        const char* label;
        QString text;
        QStringList expected;
    };
    // "servers" and "proxies" are never merged: the second is read only when the first is null. In
    // the plain list, the 7, the ss entry and the socks entry with an empty server are skipped
    // without harm to the vless one. Values are looser than in strict JSON use: port "2" becomes
    // 2, " b " is trimmed, and a null "pass" gives way to "password", whose 1.5 becomes the text
    // "1.5". An entry without a name gets type, dash, address: "http-a".
    const Case cases[] = {
        {"three documents, the middle one broken",
         readFixture("pasted_documents.txt"),
         {QStringLiteral(
              "Tokyo (proxy-2)|trojan|jp.example.com|443|TCP \u00B7 TLS|"
              R"({"protocol":"trojan","settings":{"servers":[{"address":"jp.example.com",)"
              R"("port":443,"password":"x"}]},"streamSettings":{"network":"tcp","security":"tls"}})"),
          QStringLiteral(R"(socks5-10.0.0.1|socks|10.0.0.1|1080|-|{"protocol":"socks","settings":)"
                         R"({"servers":[{"address":"10.0.0.1","port":1080}]}})"),
          QStringLiteral(
              R"(http proxy.example.com|http|proxy.example.com|3128|-|{"protocol":"http",)"
              R"("settings":{"servers":[{"address":"proxy.example.com","port":3128,)"
              R"("users":[{"user":"bob","pass":"42"}]}]}})")}},
        {"servers wins over proxies",
         QStringLiteral(R"({"servers":[{"type":"http","ip":"a","port":1}],)"
                        R"("proxies":[{"type":"http","ip":"b","port":1}]})"),
         {QStringLiteral(
             R"(http-a|http|a|1|-|{"protocol":"http","settings":{"servers":[{"address":"a","port":1}]}})")}},
        {"null servers falls to proxies",
         QStringLiteral(
             R"({"servers":null,"proxies":[{"protocol":"SOCKS","address":" b ","port":"2",)"
             R"("ps":" Home "}]})"),
         {QStringLiteral(
             R"(Home|socks|b|2|-|{"protocol":"socks","settings":{"servers":[{"address":"b","port":2}]}})")}},
        {"a plain list with an Xray outbound entry",
         QStringLiteral(
             R"([{"protocol":"vless","tag":"x","settings":{"vnext":[{"address":"v","port":3}]}},)"
             R"(7,{"type":"ss","server":"s","port":1},{"type":"socks","server":"","port":1}])"),
         {QStringLiteral(
             R"(x|vless|v|3|-|{"protocol":"vless","settings":{"vnext":[{"address":"v","port":3}]}})")}},
        {"a whole Xray configuration is not read as a server list",
         QStringLiteral(R"({"servers":[{"type":"socks","server":"x","port":1}],"routing":{},)"
                        R"("outbounds":[{"tag":"proxy","protocol":"trojan",)"
                        R"("settings":{"servers":[{"address":"t","port":443}]}}]})"),
         {QStringLiteral("proxy|trojan|t|443|-|full")}},
        {"numbers and booleans as names and credentials",
         QStringLiteral(
             R"([{"type":"socks5","server":"h","port":1,"name":5,"user":true,"pass":null,)"
             R"("password":1.5}])"),
         {QStringLiteral(
             R"(5|socks|h|1|-|{"protocol":"socks","settings":{"servers":[{"address":"h",)"
             R"("port":1,"users":[{"user":"true","pass":"1.5"}]}]}})")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(describe(JsonServersImportParser::parse(c.text)), c.expected);
    }
}

TEST(JsonServersImportParser, SingboxDocumentsAndEntriesReadAsSingbox) {
    // A sing-box configuration pasted whole, after an unrelated document.
    const QList<ServerProfile> document = JsonServersImportParser::parse(QStringLiteral(
        "[{\"type\":\"http\",\"server\":\"a\",\"port\":1}]\n\n"
        R"({"inbounds":[{"type":"tun"}],"outbounds":[{"type":"selector","tag":"s"},)"
        R"({"type":"tuic","tag":"T","server":"t.example","server_port":443,"uuid":"u"},)"
        R"({"type":"direct","tag":"direct"}]})"));
    // Index 0 is the http entry of the first document and index 1 the tuic outbound. The selector
    // and direct outbounds name no remote server and add nothing. The assertion has to stop the
    // test here, because the lines below read index 1.
    ASSERT_EQ(document.size(), 2);
    EXPECT_EQ(document[1].name(), QStringLiteral("T"));
    EXPECT_EQ(document[1].protocol(), QStringLiteral("tuic"));
    // The tuic server keeps its outbound in sing-box form, whereas the trojan entry below ends up
    // as Xray JSON. In the socks5 entry below, "server_port" 1080 is used and "port" 1081 is
    // ignored.
    EXPECT_TRUE(XrayOutboundRemarkCodec::decodeSingboxOutbound(document[1].remark()));

    // In a server list, an entry with "type", "server" and "server_port" is a sing-box outbound
    // (named by its tag, converted with TLS); one the sing-box reading rejects is read plainly.
    EXPECT_EQ(
        describe(JsonServersImportParser::parse(QStringLiteral(
            R"({"proxies":[{"type":"trojan","tag":"Tokyo","server":"jp","server_port":443,)"
            R"("password":"p","tls":{"enabled":true}},)"
            R"({"type":"socks5","server":"s","server_port":1080,"port":1081,"tag":"SB"}]})"))),
        (QStringList{
            QStringLiteral(
                R"(Tokyo|trojan|jp|443|TCP · TLS|{"protocol":"trojan","settings":{"servers":[{)"
                R"("address":"jp","port":443,"password":"p"}]},"streamSettings":{"network":"tcp",)"
                R"("security":"tls","tlsSettings":{}}})"),
            QStringLiteral(R"(SB|socks5|s|1080|TCP|{"protocol":"socks","settings":{"servers":[{)"
                           R"("address":"s","port":1080}]}})")}));
}

TEST(JsonServersImportParser, UnreadableDocumentsGiveNothing) {
    // A byte order mark between blanks counts as empty text. "servers" has to be a list, so a
    // single object there gives nothing, and neither does a lone string or an object without
    // servers. In the vless case the numeric address also costs the valid socks entry before it.
    // The last text is 100,000 levels deep, which the parser must refuse without running out of
    // stack.
    const QString cases[] = {
        QString(),
        QStringLiteral(" \uFEFF "),
        QStringLiteral(R"([{"type":"vmess","server":"vm.example.com","port":443}])"),
        QStringLiteral(R"({"servers":{"type":"socks","server":"a","port":1}})"),
        QStringLiteral(R"({"name":"x"})"),
        QStringLiteral(R"("socks")"),
        // A wrong kind inside an Xray outbound entry voids its whole document.
        QStringLiteral(R"([{"type":"socks","server":"a","port":1},)"
                       R"({"protocol":"vless","settings":{"vnext":[{"address":1,"port":1}]}}])"),
        QString(100000, u'{'),
    };
    for (const QString& text : cases) {
        // The longest case has 100,000 characters, so the failure trace shows just the start.
        SCOPED_TRACE(text.left(120).toStdString());
        EXPECT_TRUE(JsonServersImportParser::parse(text).isEmpty());
    }
}

TEST(JsonServersImportParser, ABrokenDocumentKeepsTheOthers) {
    // Four documents, split by "\r\n\r\n" once and by "\n\n" after that. The second is void
    // because its settings are a list, and the third is a bare entry, neither in a list nor under
    // "servers" or "proxies". That leaves a and c.
    const QList<ServerProfile> servers = JsonServersImportParser::parse(
        QStringLiteral("[{\"type\":\"http\",\"server\":\"a\",\"port\":1}]\r\n\r\n"
                       "[{\"protocol\":\"vless\",\"settings\":[]}]\n\n"
                       "{\"type\":\"http\",\"server\":\"b\",\"port\":1}\n\n"
                       "{\"proxies\":[{\"type\":\"http\",\"server\":\"c\",\"port\":1}]}"));
    QStringList addresses;
    for (const ServerProfile& server : servers) {
        addresses.append(server.address());
    }
    // Comparing the whole list also fixes the order: servers come out as their documents stand in
    // the text.
    EXPECT_EQ(addresses, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
}

}  // namespace
}  // namespace orvane
