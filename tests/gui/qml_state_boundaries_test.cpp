/*
 * Checks three places where C++ state meets QML: a container-made holder read through a QML
 * singleton, an invokable whose body throws, and a binding that cannot be evaluated. The two
 * failures end as text in a crash log inside a temporary directory, which the tests read back and
 * compare whole. The log's stamps come from a fake clock, so the expected text can be built
 * exactly. QML types are registered once, before a document imports them, while the crash reporter
 * is installed for each test and the error handler cleared after it.
 */
#include <gtest/gtest.h>

#include <QtQml/qqmlregistration.h>
#include <QFile>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <stdexcept>

#include "app/core/async/spawn.h"
#include "app/core/platform/native_channel.h"
#include "app/core/services/crash_reporter.h"
#include "app/core/storage/app_local_storage.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/invokable_guard.h"
#include "app/presentation/state/qml_error_reporting.h"
#include "app/presentation/state/qml_singletons.h"
#include "app/presentation/state/state_holder.h"
#include "channel/method_channel.h"
#include "tests/fakes/fake_local_auth.h"
#include "tests/fakes/fake_protected_store.h"
#include "tests/fakes/fake_scheduler.h"

namespace orvane::test {

// A holder QML reads through a singleton, made by the container like the application's.
class GreetingHolder final : public StateHolder<QString> {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
  public:
    GreetingHolder() : StateHolder(QStringLiteral("hello")) {}
    [[nodiscard]] QString text() const { return value(); }
    void set(const QString& text) { setValue(text); }
};

// Describes GreetingHolder to QML from outside the class. QML_FOREIGN names the type that QML
// sees, while the engine gets the instance from the create function here, even though the holder
// has a public default constructor.
struct GreetingSingleton {
    Q_GADGET
    QML_FOREIGN(orvane::test::GreetingHolder)
    QML_NAMED_ELEMENT(Greeting)
    QML_SINGLETON
  public:
    // Hands out the container's own holder, not a new one. The singleton test relies on this when
    // it changes the holder from C++ and sees the QML binding follow.
    static GreetingHolder* create(QQmlEngine* qml, QJSEngine* js) {
        return containerSingleton<GreetingHolder>(qml, js);
    }
};

// A view model whose invokable fails for negative input.
class DoublingViewModel final : public QObject {
    Q_OBJECT
  public:
    // The guard turns an exception into a return value, so none crosses into the QML engine:
    // twice(21) gives 42, while twice(-1) throws inside the lambda and gives 0. The string passed
    // first appears in the crash record.
    Q_INVOKABLE int twice(int n) {
        return guardInvokable("DoublingViewModel.twice", [&] {
            if (n < 0) {
                throw std::invalid_argument("negative input");
            }
            return 2 * n;
        });
    }
};

}  // namespace orvane::test

// A specialization must be declared in a namespace that encloses the primary template, so this one
// stands outside orvane::test.
template <>
struct orvane::HolderFactory<orvane::test::GreetingHolder> {
    static std::unique_ptr<test::GreetingHolder> create(AppContainer&) {
        return std::make_unique<test::GreetingHolder>();
    }
};

namespace orvane {
namespace {

using test::DoublingViewModel;
using test::GreetingHolder;

// A file that cannot be opened reads as empty, so a test can poll for a record before the log
// exists.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class QmlStateBoundariesTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        qmlRegisterTypesAndRevisions<test::GreetingSingleton>("OrvaneTest", 1);
    }

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        installCrashReporter(std::make_shared<CrashReporter>(clock_, logPath()));
    }
    // Runs while clock_ and dir_ are still alive, so the handler is gone before the members it was
    // set up with.
    void TearDown() override { setEscapedErrorHandler(nullptr); }

    QString logPath() const { return dir_.filePath(QStringLiteral("crash.log")); }
    QString records() const { return QString::fromUtf8(readFile(logPath())); }
    // Tests build this after the record was written, so the two match only while clock_ still
    // gives the same time.
    QString stamp() const { return u'[' + localTimeWithMicroseconds(clock_.now()) + u']'; }

    // The URL loads nothing; it only names the document in error messages. A failed creation is
    // reported here, but the caller gets null and has to stop the test itself, since ASSERT cannot
    // be used in a function that returns a value.
    std::unique_ptr<QObject> create(const QByteArray& qml, const QVariantMap& properties = {}) {
        QQmlComponent component(&engine_);
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/Screen.qml")));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        EXPECT_NE(object, nullptr) << component.errorString().toStdString();
        return object;
    }

    QTemporaryDir dir_;
    test::FakeScheduler clock_;
    QQmlEngine engine_;
};

TEST_F(QmlStateBoundariesTest, QmlWatchesTheContainersHolderThroughItsSingleton) {
    test::FakeProtectedStore protectedStore;
    AppLocalStorage storage(protectedStore, dir_.filePath("Documents"), dir_.filePath("program"));
    MethodChannel channel(kVpnChannelName);
    test::FakeLocalAuth localAuth;
    // Turns null when the holder is destroyed, which shows which of the two scopes below ended its
    // life.
    QPointer<GreetingHolder> holder;
    {
        AppContainer container(PlatformBundle{storage, protectedStore, clock_, channel, localAuth});
        {
            // A local engine in place of engine_, so that it is destroyed before the container.
            QQmlEngine engine;
            container.exposeTo(engine);
            QQmlComponent component(&engine);
            component.setData(
                "import QtQml\nimport OrvaneTest\nQtObject { property string shown: "
                "Greeting.text }",
                QUrl(QStringLiteral("qrc:/test/Watching.qml")));
            std::unique_ptr<QObject> watching(component.create());
            ASSERT_NE(watching, nullptr) << component.errorString().toStdString();
            EXPECT_EQ(watching->property("shown").toString(), QStringLiteral("hello"));

            holder = &container.get<GreetingHolder>();
            holder->set(QStringLiteral("bonjour"));
            // No event loop runs in between: the changed signal re-evaluates the binding within
            // set().
            EXPECT_EQ(watching->property("shown").toString(), QStringLiteral("bonjour"));
        }
        EXPECT_NE(holder, nullptr) << "the engine does not own the container's holder";
    }
    EXPECT_EQ(holder, nullptr) << "the container does";
}

TEST_F(QmlStateBoundariesTest, AThrowingInvokableLeavesOneRecordAndQmlGoesOn) {
    DoublingViewModel model;
    // Both properties start at -7, so a 0 or a 42 can only come from an assignment in the handler.
    const std::unique_ptr<QObject> screen = create(
        "import QtQml\nQtObject {\n    required property QtObject model\n"
        "    property int failed: -7\n    property int after: -7\n"
        "    Component.onCompleted: { failed = model.twice(-1); after = model.twice(21) }\n}",
        {{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(&model))}});
    ASSERT_NE(screen, nullptr);

    EXPECT_EQ(screen->property("failed").toInt(), 0) << "the invokable's fallback";
    EXPECT_EQ(screen->property("after").toInt(), 42) << "the handler ran on";
    bool later = false;
    QTimer::singleShot(1, [&] { later = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return later; }, 5000)) << "the loop runs";
    // Comparing the whole file also proves that there is just one record, and that the successful
    // call left none.
    EXPECT_EQ(records(), stamp() + " negative input\ninvokable DoublingViewModel.twice\n\n");
}

TEST_F(QmlStateBoundariesTest, BindingErrorsAreReportedWithTheirPlace) {
    reportQmlErrors(engine_);
    const std::unique_ptr<QObject> screen =
        create("import QtQml\nQtObject {\n    property int broken: missing.value\n}");
    ASSERT_NE(screen, nullptr);

    EXPECT_TRUE(QTest::qWaitFor([&] { return !records().isEmpty(); }, 5000));
    EXPECT_EQ(records(),
              stamp() + " ReferenceError: missing is not defined\nqrc:/test/Screen.qml:3\n\n");
}

}  // namespace
}  // namespace orvane

#include "qml_state_boundaries_test.moc"
