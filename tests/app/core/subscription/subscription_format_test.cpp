/*
 * Checks which reader is chosen for a subscription body, using one table of body, source URL and
 * expected format. Content decides first; the URL matters when the body gives no answer, as with
 * "[]", which is Clash YAML from an address ending in .yaml and unknown otherwise.
 */
#include "app/core/subscription/subscription_format.h"

#include <gtest/gtest.h>

#include <QString>

namespace orvane {
namespace {

TEST(SubscriptionFormatTest, DetectsTheReaderForABody) {
    using F = SubscriptionFormat;
    // Order decides the ambiguous rows: "type" wins over "protocol", even when its value is a
    // number. The .yaml ending is looked for without the fragment, so "sub#t.yaml" doesn't count,
    // but text that is no valid URL is taken whole and does. Key names and link schemes match in
    // any letter case.
    struct Case {
        const char16_t* body;
        const char16_t* url;
        F expected;
    } cases[] = {
        {u"[{\"type\":\"vless\",\"server\":\"h\"}]", u"https://x/s", F::singboxJson},
        {u"\uFEFF [{\"protocol\":\"vless\"}]", u"https://x/s", F::v2rayJson},
        {u"[{\"type\":1,\"protocol\":\"x\"}]", u"https://x/s", F::singboxJson},
        {u"vless://a@h:1#A", u"https://x/s", F::shareLinks},
        {u"# comment\r\nVMESS://abc\n\nhapp://routing/x\norvane://routing/onadd/x\nHy2://p@h:1",
         u"https://x/s", F::shareLinks},
        {u"{\"outbounds\":[{\"server_port\":1}]}", u"https://x/s", F::singboxJson},
        {u"{\"Outbounds\":[{\"protocol\":\"vless\"}]}", u"https://x/s", F::v2rayJson},
        {u"{\"inbounds\":[]}", u"https://x/s", F::v2rayJson},
        // An empty list is neither JSON format and falls through.
        {u"[]", u"https://x/s.yaml", F::clashYaml},
        {u"[]", u"https://x/s", F::unknown},
        {u"[{\"name\":\"a\"}]", u"https://x/s", F::unknown},
        {u"mixed-port: 1\nProxies:\n- name: a", u"https://x/s", F::clashYaml},
        {u"Port: 7890", u"https://x/s", F::clashYaml},
        {u"whatever", u"HTTPS://X/SUB.YAML#title", F::clashYaml},
        {u"whatever", u"https://x/sub#t.yaml", F::unknown},
        {u"whatever", u"not a uri #t.yaml", F::clashYaml},
        // One line that is no known scheme spoils the share-link test, "://" still wins last.
        {u"vless://a@h:1\nsocks://h:1", u"https://x/s", F::shareLinks},
        {u"just text", u"https://x/s", F::unknown},
        {u"", u"", F::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.body).toStdString());
        // Both sides are turned into names, so a failure shows words instead of enum numbers.
        EXPECT_EQ(subscriptionFormatName(detectSubscriptionFormat(QString::fromUtf16(c.body),
                                                                  QString::fromUtf16(c.url))),
                  subscriptionFormatName(c.expected));
    }
}

}  // namespace
}  // namespace orvane
