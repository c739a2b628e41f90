// The subscription group header in a real window, driven as a user drives it: the link chips and
// the announcement open through the desktop's opener (a provider's file: link does not), the icon
// and title toggle the group, pictures come from a loopback server (a missing icon gives the
// placeholder, a banner that is not http(s) takes no space), a product-managed subscription shows
// no branding, and flags keep their proportions.

#include <gtest/gtest.h>

#include <QTest>

#include "app/presentation/theme/theme.h"
#include "app/presentation/widgets/network_image.h"
#include "tests/rig/subscription_chrome_fixture.h"

namespace orvane::test {
namespace {

class SubscriptionChromeTest : public testing::Test {
  protected:
    void SetUp() override {
        serveChromePictures(server_);
        ASSERT_TRUE(server_.isListening());
        rig_.setLook(Look::lightEn);
        gallery_ =
            rig_.load(kChromeGallery,
                      {{QStringLiteral("headers"), chromeHeaders(rig_, subscriptions_)},
                       {QStringLiteral("flagNames"),
                        QStringList{QStringLiteral("🇩🇪 Frankfurt"), QStringLiteral("Server 1")}}});
        ASSERT_NE(gallery_, nullptr);
    }

    QQuickItem* item(const QString& name) const { return rig_.item(name); }
    bool shown(const QString& name) const {
        QQuickItem* found = item(name);
        return found != nullptr && found->isVisible() && found->height() > 0;
    }
    int status(const QString& name) const {
        // The NetworkImage inside a header's picture box.
        QQuickItem* box = item(name);
        if (box == nullptr) {
            return -1;
        }
        for (QQuickItem* child : box->childItems()) {
            if (auto* image = qobject_cast<NetworkImageItem*>(child)) {
                return image->status();
            }
        }
        return -1;
    }

    LoopbackHttpServer server_;
    ScreenRig rig_;
    ChromeSubscriptions subscriptions_ = chromeSubscriptions(server_, rig_.clock().now());
    QQuickItem* gallery_ = nullptr;
};

TEST_F(SubscriptionChromeTest, ChipsAndTheAnnouncementOpenOnlyAllowedLinks) {
    ASSERT_TRUE(rig_.click(QStringLiteral("chrome0.link.website")));
    ASSERT_TRUE(rig_.click(QStringLiteral("chrome0.link.telegram")));
    ASSERT_TRUE(rig_.click(QStringLiteral("chrome0.announce")));
    // The provider's file: link gets its chip, but a tap opens nothing.
    ASSERT_TRUE(rig_.click(QStringLiteral("chrome0.link.support")));
    EXPECT_EQ(rig_.urls().opened,
              (QList<QUrl>{QUrl(QStringLiteral("https://northwind.example")),
                           QUrl(QStringLiteral("tg://resolve?domain=northwind")),
                           QUrl(QStringLiteral("https://status.northwind.example"))}));

    // An announcement without a link does not react.
    rig_.urls().opened.clear();
    ASSERT_TRUE(rig_.click(QStringLiteral("chrome1.announce")));
    EXPECT_TRUE(rig_.urls().opened.isEmpty());
    ASSERT_TRUE(rig_.click(QStringLiteral("chrome1.link.support")));
    EXPECT_EQ(rig_.urls().opened,
              QList<QUrl>{QUrl(QStringLiteral("https://help.contoso.example"))});
}

TEST_F(SubscriptionChromeTest, IconAndTitleToggleTheGroupTheCallersControlsDoNot) {
    ASSERT_TRUE(rig_.click(QStringLiteral("chrome0.icon")));
    ASSERT_TRUE(rig_.click(QStringLiteral("chrome1.titleBlock")));
    ASSERT_TRUE(rig_.click(QStringLiteral("chrome3.titleBlock")));
    EXPECT_EQ(gallery_->property("toggles").toInt(), 3);
    ASSERT_TRUE(rig_.click(QStringLiteral("chrome1.more")));
    EXPECT_EQ(gallery_->property("toggles").toInt(), 3);
    EXPECT_EQ(gallery_->property("trailingTaps").toInt(), 1);
}

TEST_F(SubscriptionChromeTest, PicturesLoadAndFailedOnesGiveWayToPlaceholders) {
    // Banners come; the compact header's icon is missing, so its tinted square shows at the icon's
    // size; the full header shows its icon.
    QTRY_COMPARE_WITH_TIMEOUT(status(QStringLiteral("chrome0.banner")),
                              int(NetworkImageItem::Ready), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(status(QStringLiteral("chrome0.icon")), int(NetworkImageItem::Error),
                              5000);
    QTRY_COMPARE_WITH_TIMEOUT(status(QStringLiteral("chrome1.icon")), int(NetworkImageItem::Ready),
                              5000);
    struct Size {
        const char* name;
        qreal width;
        qreal height;
    };
    const Size sizes[] = {
        {"chrome0.banner", 376, 40},          {"chrome1.banner", 376, 96}, {"chrome0.icon", 36, 36},
        {"chrome0.icon.placeholder", 36, 36}, {"chrome1.icon", 64, 64},    {"chrome3.icon", 30, 30},
        {"chrome3.icon.placeholder", 30, 30},
    };
    for (const Size& size : sizes) {
        SCOPED_TRACE(size.name);
        ASSERT_TRUE(shown(QString::fromLatin1(size.name)));
        EXPECT_EQ(item(QString::fromLatin1(size.name))->width(), size.width);
        EXPECT_EQ(item(QString::fromLatin1(size.name))->height(), size.height);
    }
    EXPECT_FALSE(shown(QStringLiteral("chrome1.icon.placeholder")));
    EXPECT_EQ(item(QStringLiteral("chrome0.icon.placeholder"))->property("radius").toReal(), 9);

    // A banner named by a file: URL is never fetched and takes no space.
    Subscription::Fields fields = subscriptions_.full.fields();
    fields.bannerImageUrl = QStringLiteral("file:///etc/hostname");
    fields.iconImageUrl = std::nullopt;
    const std::size_t before = server_.requests().size();
    Subscription withLocal(fields);
    gallery_->setProperty(
        "headers", QVariantList{subscriptionHeader(&withLocal, QString(), 1, rig_.clock().now(),
                                                   AppStrings(AppLocale(u"en")))
                                    .toVariant()});
    ScreenRig::settle(100);
    EXPECT_FALSE(shown(QStringLiteral("chrome0.banner")));
    EXPECT_EQ(status(QStringLiteral("chrome0.banner")), int(NetworkImageItem::Error));
    // The header's top padding takes the banner's place.
    QQuickItem* titleBlock = item(QStringLiteral("chrome0.titleBlock"));
    QQuickItem* header = titleBlock->parentItem()->parentItem()->parentItem();
    EXPECT_EQ(titleBlock->mapToItem(header, QPointF()).y(), 12);
    EXPECT_EQ(server_.requests().size(), before);
}

TEST_F(SubscriptionChromeTest, AProductManagedSubscriptionShowsOnlyItsNameServersAndStatus) {
    for (const char* name :
         {"chrome2.banner", "chrome2.description", "chrome2.announce", "chrome2.link.website",
          "chrome2.link.support", "chrome2.link.telegram"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(shown(QString::fromLatin1(name)));
    }
    EXPECT_TRUE(shown(QStringLiteral("chrome2.icon.placeholder")));
    EXPECT_EQ(item(QStringLiteral("chrome2.icon"))->width(), 40);
    EXPECT_EQ(item(QStringLiteral("chrome2.title"))->property("text"),
              QStringLiteral("Orvane Premium"));
    EXPECT_EQ(item(QStringLiteral("chrome2.serverLine"))->property("text"),
              QStringLiteral("3 servers  •  never"));
    EXPECT_TRUE(shown(QStringLiteral("chrome2.usage.usedOnly")));
    EXPECT_EQ(item(QStringLiteral("chrome2.usage.usedOnly"))->property("text"),
              QStringLiteral("Used: 700 MB"));
    EXPECT_EQ(item(QStringLiteral("chrome2.expiry.text"))->property("text"),
              QStringLiteral("Expired"));
    // The full form's description shows; the compact form's does not.
    EXPECT_TRUE(shown(QStringLiteral("chrome1.description")));
    EXPECT_FALSE(shown(QStringLiteral("chrome0.description")));
    // The manual group: a title and a server count, nothing else.
    EXPECT_EQ(item(QStringLiteral("chrome3.serverLine"))->property("text"),
              QStringLiteral("2 servers"));
    EXPECT_FALSE(shown(QStringLiteral("chrome3.status")));
}

TEST_F(SubscriptionChromeTest, TheUsageBarFollowsTheRatioAndTurnsRedNearTheLimit) {
    const Theme& theme = rig_.container().get<Theme>();
    QQuickItem* track = item(QStringLiteral("chrome1.usage.track"));
    QQuickItem* bar = item(QStringLiteral("chrome1.usage.bar"));
    ASSERT_NE(track, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(track->height(), 6);
    EXPECT_NEAR(bar->width(), track->width() * 0.86, 0.5);
    EXPECT_EQ(bar->property("color").value<QColor>(), theme.error());
    EXPECT_EQ(item(QStringLiteral("chrome1.usage.percent"))->property("text"),
              QStringLiteral("86.0%"));
    QQuickItem* compactBar = item(QStringLiteral("chrome0.usage.bar"));
    EXPECT_EQ(item(QStringLiteral("chrome0.usage.track"))->height(), 4);
    EXPECT_EQ(compactBar->property("color").value<QColor>(), theme.primary());
}

TEST_F(SubscriptionChromeTest, AFlagIsOneAndFourTenthsAsWideAsHighAndAnUnknownNameAGlobe) {
    QQuickItem* flag = item(QStringLiteral("flag0"));
    QQuickItem* globe = item(QStringLiteral("flag1"));
    ASSERT_NE(flag, nullptr);
    ASSERT_NE(globe, nullptr);
    EXPECT_TRUE(flag->property("hasFlag").toBool());
    EXPECT_EQ(flag->width(), 28);
    EXPECT_EQ(flag->height(), 20);
    EXPECT_FALSE(globe->property("hasFlag").toBool());
    EXPECT_EQ(globe->width(), 20);
}

}  // namespace
}  // namespace orvane::test
