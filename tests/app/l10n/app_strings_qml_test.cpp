#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <memory>

#include "app/l10n/app_locale.h"

namespace orvane {
namespace {

using namespace Qt::StringLiterals;

// Bindings as the screens write them, in a real engine that imports the application's module.
constexpr char kDocument[] = R"(
import QtQml
import Orvane

QtObject {
    property string connected: Strings.connected
    property string removeText: Strings.delete
    property var items: Strings.backupIncludesItems
    property bool russian: Strings.isRu
    property string count: Strings.table.serverCountLabel(3)
    property string failure: Strings.table.importError("HTTP 500")
    property string impact: Strings.table.incidentImpactLabel("major")
    property string shortDate: Strings.table.formatShortDate(new Date(2025, 1, 1, 12, 0))
    property int switches: 0
    property var counter: Connections {
        target: Strings
        function onLocaleChanged() { switches += 1 }
    }
}
)";

class AppStringsQmlTest : public testing::Test {
  protected:
    void SetUp() override {
        CurrentAppLocale::setLocale(AppLocale(u"ru"));
        engine_.addImportPath(u"qrc:/"_s);
        QQmlComponent component(&engine_);
        component.setData(kDocument, QUrl(u"qrc:/l10n_test.qml"_s));
        object_.reset(component.create());
        ASSERT_NE(object_, nullptr) << component.errorString().toStdString();
    }

    QVariant read(const char* name) const { return object_->property(name); }

    QQmlEngine engine_;
    std::unique_ptr<QObject> object_;
};

TEST_F(AppStringsQmlTest, BindingsFollowALanguageSwitchWithoutReload) {
    EXPECT_EQ(read("connected").toString(), u"Подключено");
    EXPECT_EQ(read("removeText").toString(), u"Удалить");
    EXPECT_EQ(read("items").toStringList().size(), 7);
    EXPECT_TRUE(read("russian").toBool());
    EXPECT_EQ(read("count").toString(), u"3 сервера");
    EXPECT_EQ(read("failure").toString(), u"Ошибка импорта: HTTP 500");
    EXPECT_EQ(read("impact").toString(), u"Серьёзный");
    EXPECT_EQ(read("shortDate").toString(), u"1 фев 2025");

    CurrentAppLocale::setLocale(AppLocale(u"en", u"US"));

    EXPECT_EQ(read("connected").toString(), u"Connected");
    EXPECT_EQ(read("removeText").toString(), u"Delete");
    EXPECT_EQ(read("items").toStringList().value(0),
              u"• All servers (from subscriptions and added manually)");
    EXPECT_FALSE(read("russian").toBool());
    EXPECT_EQ(read("count").toString(), u"3 servers");
    EXPECT_EQ(read("failure").toString(), u"Import error: HTTP 500");
    EXPECT_EQ(read("impact").toString(), u"Major");
    EXPECT_EQ(read("shortDate").toString(), u"1 Feb 2025");
    EXPECT_EQ(read("switches").toInt(), 1);

    CurrentAppLocale::setLocale(AppLocale(u"ru"));
    EXPECT_EQ(read("connected").toString(), u"Подключено");
    EXPECT_EQ(read("count").toString(), u"3 сервера");
    EXPECT_EQ(read("switches").toInt(), 2);
}

}  // namespace
}  // namespace orvane
