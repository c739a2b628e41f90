/*
 * Runs orvanetool as a separate program on a temporary store folder and judges it by its exit code
 * and exact standard output. The first test writes subscriptions through the app's own storage
 * classes, closes them and asks the tool which are due at a given time. The second starts from an
 * empty folder and applies routing links one after another, so each run sees what the runs before
 * it left in the store.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>

#include "app/core/platform/protected_store.h"
#include "app/core/storage/app_local_storage.h"
#include "app/core/storage/kv_store.h"
#include "app/core/utils/base64.h"
#include "app/data/datasources/subscription_local_datasource.h"
#include "tests/support/app_stores.h"
#include "tests/support/await_task.h"
#include "tests/support/tool_runner.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::runTool;
using test::toolPath;
using test::ToolRun;

class OrvanetoolSubscriptionsTest : public testing::Test {
  protected:
    void SetUp() override {
        // A tool that was not built fails here with its path instead of later as puzzling empty
        // output.
        ASSERT_TRUE(QFileInfo(toolPath()).isExecutable()) << toolPath().toStdString();
        ASSERT_TRUE(dir_.isValid());
    }

    // Stores the subscriptions as the program would, then lets go of the stores for the tool.
    void store(const std::vector<Subscription>& subscriptions) {
        // The key file and both storage directories lie in the one folder that is later passed as
        // --store.
        FileProtectedStore keys(QDir(dir_.path()).filePath(QStringLiteral("protected_store.json")));
        AppLocalStorage storage(keys, dir_.path(), dir_.path());
        test::awaitTask(storage.initialize());
        SubscriptionLocalDataSource source(storage);
        for (const Subscription& s : subscriptions) {
            // Each save is awaited before the next begins, so store order equals the order of the
            // vector.
            test::awaitTask(source.save(s));
        }
        test::closeAppStores();
    }
    ToolRun due(const QString& at) {
        return runTool(
            {u"subscriptions"_qs, u"due"_qs, u"--store"_qs, dir_.path(), u"--at"_qs, at});
    }
    ToolRun apply(const QString& link, const QString& locale) {
        // The locale affects the sentence in the output; the state lines after it read the same in
        // English and Russian.
        return runTool(
            {u"routing"_qs, u"apply"_qs, link, u"--store"_qs, dir_.path(), u"--locale"_qs, locale});
    }

    QTemporaryDir dir_;
};

TimePoint at(const char* iso) {
    // The text needs its Z or offset: without one Qt reads it as local time and the instant would
    // depend on the machine.
    return TimePoint(std::chrono::milliseconds(
        QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toMSecsSinceEpoch()));
}

TEST_F(OrvanetoolSubscriptionsTest, DuePrintsWhatANormalPassWouldRefreshInStoreOrder) {
    const auto sub = [](const char* id, std::optional<std::int64_t> hours,
                        std::optional<TimePoint> last) {
        return Subscription({.id = QString::fromLatin1(id),
                             .url = u"https://sub.example/"_qs + QLatin1String(id),
                             .lastUpdated = last,
                             .updateIntervalHours = hours});
    };
    // Subscription 1 falls due at 11:00 and 3 at 12:00. 2 has no interval and is not listed at any
    // time, while 4 was never updated and so is due at once.
    store({sub("1", 1, at("2026-03-01T10:00:00Z")), sub("2", std::nullopt, std::nullopt),
           sub("3", 2, at("2026-03-01T10:00:00Z")), sub("4", 24, std::nullopt)});

    EXPECT_EQ(due(u"2026-03-01T10:59:00Z"_qs).out, u"https://sub.example/4\n");
    // Exactly one hour after 10:00 already counts as due; at 10:59 it did not.
    EXPECT_EQ(due(u"2026-03-01T11:00:00Z"_qs).out,
              u"https://sub.example/1\nhttps://sub.example/4\n");
    // A numeric offset is accepted as well as Z.
    EXPECT_EQ(due(u"2026-03-01T12:30:00+00:00"_qs).out,
              u"https://sub.example/1\nhttps://sub.example/3\nhttps://sub.example/4\n");
    // A clock set back before the last update counts every interval as passed.
    EXPECT_EQ(due(u"2026-02-01T00:00:00Z"_qs).out,
              u"https://sub.example/1\nhttps://sub.example/3\nhttps://sub.example/4\n");
    // A time that cannot be parsed is a bad invocation, exit code 2.
    EXPECT_EQ(due(u"yesterday"_qs).exitCode, 2);
}

TEST_F(OrvanetoolSubscriptionsTest, RoutingApplyChangesTheStoresAndSaysWhatItDid) {
    // The payload is base64 of a JSON profile holding just a name; "Work" is shown as given and
    // becomes the preset id imported:work.
    const QString onadd =
        u"orvane://routing/onadd/"_qs + QString::fromStdString(encodeBase64(R"({"Name":"Work"})"));
    const ToolRun activated = apply(onadd, u"en"_qs);
    EXPECT_EQ(activated.exitCode, 0) << activated.err.toStdString();
    EXPECT_EQ(activated.out,
              u"Routing profile \"Work\" enabled\nusePreset true\n"
              "activePresetIds [\"imported:work\"]\n");

    // The stores kept it: off keeps the active presets.
    const ToolRun off = apply(u"orvane://routing/off"_qs, u"ru"_qs);
    EXPECT_EQ(off.exitCode, 0);
    EXPECT_EQ(off.out, u"Роутинг отключён\nusePreset false\nactivePresetIds [\"imported:work\"]\n");

    // "!!" is not base64, so the link is refused with code 1. The state lines are still printed
    // and match those after the off run, which shows that the refusal changed nothing.
    const ToolRun invalid = apply(u"orvane://routing/add/!!"_qs, u"en"_qs);
    EXPECT_EQ(invalid.exitCode, 1);
    EXPECT_EQ(invalid.out,
              u"Could not read the routing link\nusePreset false\n"
              "activePresetIds [\"imported:work\"]\n");
}

}  // namespace
}  // namespace orvane
