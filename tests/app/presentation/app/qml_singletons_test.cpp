#include "app/presentation/app/qml_singletons.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <memory>

#include "app/presentation/app/app_shell.h"
#include "app/presentation/l10n/app_strings_object.h"

namespace orvane {
namespace {

using namespace Qt::StringLiterals;

constexpr char kDocument[] = R"(
import QtQml
import Orvane

QtObject {
    // Without a shell the engine hands out null, which its lookups treat differently: some throw,
    // some answer undefined. Either way the properties keep their defaults.
    property bool hasShell: typeof AppShell.versionLabel === "string"
    property string version: AppShell.versionLabel
    property string connected: Strings.connected
}
)";

std::unique_ptr<QObject> load(QQmlEngine& engine) {
    engine.addImportPath(u"qrc:/"_s);
    QQmlComponent component(&engine);
    component.setData(kDocument, QUrl(u"qrc:/singletons_test.qml"_s));
    std::unique_ptr<QObject> object(component.create());
    EXPECT_NE(object, nullptr) << component.errorString().toStdString();
    return object;
}

// Tests run several engines in one process; each must see the shell named for it, the object
// itself rather than a copy.
TEST(QmlSingletonsTest, EachEngineGetsTheShellNamedForIt) {
    AppShell first(nullptr);
    AppShell second(nullptr);
    first.setVersionLabel(u"1.0 (1)"_s);
    second.setVersionLabel(u"2.0 (2)"_s);
    QQmlEngine firstEngine;
    QQmlEngine secondEngine;
    setQmlAppShell(firstEngine, &first);
    setQmlAppShell(secondEngine, &second);

    const auto firstObject = load(firstEngine);
    const auto secondObject = load(secondEngine);
    ASSERT_TRUE(firstObject && secondObject);
    EXPECT_EQ(firstObject->property("version").toString(), u"1.0 (1)");
    EXPECT_EQ(secondObject->property("version").toString(), u"2.0 (2)");

    first.setVersionLabel(u"1.1 (3)"_s);
    EXPECT_EQ(firstObject->property("version").toString(), u"1.1 (3)");
    EXPECT_EQ(secondObject->property("version").toString(), u"2.0 (2)");
}

// The shell belongs to whoever named it: an engine that goes first must not take it along. The
// text object is the engine's own and goes with it.
TEST(QmlSingletonsTest, TheEngineDeletesItsTextObjectButNeverTheShell) {
    auto shell = std::make_unique<AppShell>(nullptr);
    const QPointer<AppShell> watchedShell = shell.get();
    QPointer<AppStringsObject> strings;
    {
        QQmlEngine engine;
        setQmlAppShell(engine, shell.get());
        const auto object = load(engine);
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(object->property("hasShell").toBool());
        EXPECT_FALSE(object->property("connected").toString().isEmpty());
        strings = engine.singletonInstance<AppStringsObject*>(qmlTypeId("Orvane", 1, 0, "Strings"));
        ASSERT_NE(strings, nullptr);
    }
    EXPECT_EQ(strings, nullptr);
    EXPECT_EQ(watchedShell, shell.get());
    if (watchedShell == nullptr) {
        (void)shell.release();  // already deleted by the engine
    }
}

// A document loaded before any shell was named (tests that load the root view on their own)
// still loads, without a shell, and its texts work.
TEST(QmlSingletonsTest, WithoutANamedShellAppShellIsNull) {
    QQmlEngine engine;
    const auto object = load(engine);
    ASSERT_NE(object, nullptr);
    EXPECT_FALSE(object->property("hasShell").toBool());
    EXPECT_FALSE(object->property("connected").toString().isEmpty());
}

}  // namespace
}  // namespace orvane
