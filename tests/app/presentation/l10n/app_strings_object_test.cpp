/*
 * Checks the text object of QML in three ways: its meta-object against AppStrings::memberNames(),
 * its texts read in both languages, and bindings in a running engine. The language is process-wide
 * state in CurrentAppLocale, so the tests that read texts set it before they make their objects.
 * The fixed totals have to be changed along with the set of texts.
 */
#include "app/presentation/l10n/app_strings_object.h"

#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSet>
#include <memory>
#include <string>

#include "app/l10n/app_locale.h"

namespace orvane {
namespace {

using namespace Qt::StringLiterals;

// The QML object is what the screens bind to: every getter must be a property announced on a
// change of language, every method callable from QML, each under its member name.
TEST(AppStringsObjectTest, QmlObjectExposesEveryMemberUnderItsName) {
    const QMetaObject& meta = AppStringsObject::staticMetaObject;
    const QMetaMethod changed = QMetaMethod::fromSignal(&AppStringsObject::localeChanged);
    int getters = 0;
    int methods = 0;
    for (std::string_view member : AppStrings::memberNames()) {
        // Copied because a string_view need not end in a zero, which the c_str() lookup below
        // relies on.
        const std::string name(member);
        // A trailing "()" marks a method: "name()" has six characters, and dropping the last two
        // leaves "name" for the comparison.
        if (name.ends_with("()")) {
            const QByteArray bare = QByteArray::fromStdString(name.substr(0, name.size() - 2));
            bool found = false;
            // Starting at methodOffset() leaves out what QObject itself declares. A signal or slot
            // of the same name does not count as a match.
            for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
                const QMetaMethod method = meta.method(i);
                found =
                    found || (method.name() == bare && method.methodType() == QMetaMethod::Method &&
                              method.access() == QMetaMethod::Public);
            }
            EXPECT_TRUE(found) << "no invokable " << name;
            ++methods;
            continue;
        }
        const int index = meta.indexOfProperty(name.c_str());
        // Fatal, because an index of -1 has no property to inspect afterwards.
        ASSERT_GE(index, 0) << "no property " << name;
        const QMetaProperty property = meta.property(index);
        EXPECT_EQ(property.notifySignal(), changed) << name;
        ++getters;
    }
    // The loop checks only names it is given, so the totals are what notices a member that drops
    // out of memberNames().
    EXPECT_EQ(getters, 453);  // 452 texts and isRu
    EXPECT_EQ(methods, 59);
}

// Reads every text getter through the QML object in both languages: each has both texts, the
// English text has no Cyrillic, and the two differ, except for the members that show one example
// of input in both languages.
TEST(AppStringsObjectTest, EveryGetterHasARussianAndAnEnglishText) {
    const QSet<QString> oneText{"addServerInputPlaceholder", "portRuleHint", "ipRuleHint",
                                "domainRuleHint"};
    const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    const auto readAll = [](const AppLocale& locale) {
        // The language is set before the object is made. The map returned holds values, so the
        // Russian texts survive the later switch to English.
        CurrentAppLocale::setLocale(locale);
        AppStringsObject object;
        QVariantMap texts;
        const QMetaObject& meta = AppStringsObject::staticMetaObject;
        for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
            const QMetaProperty property = meta.property(i);
            // Lets through texts and lists of texts only; isRu and other kinds of property are
            // left out.
            if (property.typeId() == QMetaType::QString ||
                property.typeId() == QMetaType::QStringList) {
                texts.insert(QString::fromLatin1(property.name()), property.read(&object));
            }
        }
        return texts;
    };
    const QVariantMap russian = readAll(AppLocale(u"ru"));
    const QVariantMap english = readAll(AppLocale(u"en"));
    // The same total as in the test above but a different set: languageCode is counted here and
    // isRu is not.
    ASSERT_EQ(russian.size(), 453);  // 452 texts and the language code
    for (auto it = russian.cbegin(); it != russian.cend(); ++it) {
        const QString& name = it.key();
        if (name == u"languageCode") {
            continue;
        }
        // A single string converts to a list of one entry, so this line serves both kinds of
        // property.
        const QString ruText = it.value().toStringList().join(u'\n');
        // A name absent from the English map yields an empty text, which the check for emptiness
        // below reports.
        const QString enText = english.value(name).toStringList().join(u'\n');
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(ruText.trimmed().isEmpty());
        EXPECT_FALSE(enText.trimmed().isEmpty());
        EXPECT_FALSE(enText.contains(cyrillic)) << enText.toStdString();
        if (oneText.contains(name)) {
            EXPECT_EQ(ruText, enText);
        } else {
            EXPECT_NE(ruText, enText);
            EXPECT_TRUE(ruText.contains(cyrillic)) << ruText.toStdString();
        }
    }
}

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
        // Set before the document loads, so its first values are Russian and this change is not
        // counted in `switches`.
        CurrentAppLocale::setLocale(AppLocale(u"ru"));
        engine_.addImportPath(u"qrc:/"_s);
        QQmlComponent component(&engine_);
        component.setData(kDocument, QUrl(u"qrc:/l10n_test.qml"_s));
        object_.reset(component.create());
        // A fatal failure in SetUp() keeps the test body from running with a null object.
        ASSERT_NE(object_, nullptr) << component.errorString().toStdString();
    }

    QVariant read(const char* name) const { return object_->property(name); }

    QQmlEngine engine_;
    // Declared after the engine, so the object is destroyed while its engine still exists.
    std::unique_ptr<QObject> object_;
};

TEST_F(AppStringsQmlTest, BindingsFollowALanguageSwitchWithoutReload) {
    EXPECT_EQ(read("connected").toString(), u"Подключено");
    // `delete` is a reserved word in JavaScript but allowed as a property name after a dot.
    EXPECT_EQ(read("removeText").toString(), u"Удалить");
    EXPECT_EQ(read("items").toStringList().size(), 7);
    EXPECT_TRUE(read("russian").toBool());
    EXPECT_EQ(read("count").toString(), u"3 сервера");
    EXPECT_EQ(read("failure").toString(), u"Ошибка импорта: HTTP 500");
    EXPECT_EQ(read("impact").toString(), u"Серьёзный");
    // JavaScript counts months from zero, so new Date(2025, 1, 1, 12, 0) is the first of February.
    EXPECT_EQ(read("shortDate").toString(), u"1 фев 2025");

    // The reads follow with no turn of the event loop between, so the bindings must update within
    // this call.
    CurrentAppLocale::setLocale(AppLocale(u"en", u"US"));

    EXPECT_EQ(read("connected").toString(), u"Connected");
    EXPECT_EQ(read("removeText").toString(), u"Delete");
    EXPECT_EQ(read("items").toStringList().value(0),
              u"• All servers (from subscriptions and added manually)");
    EXPECT_FALSE(read("russian").toBool());
    // A binding tracks the properties it reads, not the methods it calls, so this text follows the
    // switch through its read of Strings.table.
    EXPECT_EQ(read("count").toString(), u"3 servers");
    EXPECT_EQ(read("failure").toString(), u"Import error: HTTP 500");
    EXPECT_EQ(read("impact").toString(), u"Major");
    EXPECT_EQ(read("shortDate").toString(), u"1 Feb 2025");
    // One switch must give exactly one signal, however many texts change with it.
    EXPECT_EQ(read("switches").toInt(), 1);

    CurrentAppLocale::setLocale(AppLocale(u"ru"));
    EXPECT_EQ(read("connected").toString(), u"Подключено");
    EXPECT_EQ(read("count").toString(), u"3 сервера");
    EXPECT_EQ(read("switches").toInt(), 2);
}

}  // namespace
}  // namespace orvane
