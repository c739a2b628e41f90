/*
 * Checks how the program's version text is split into version and build, and how init() loads both
 * into static state that the getters then read. That state is shared by the whole process, so the
 * init() tests first store known values and then see whether they were replaced or kept.
 */
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <QString>

#include "app/core/platform/program_version.h"
#include "app/core/services/app_version_service.h"

namespace orvane {
namespace {

TEST(AppVersionServiceTest, SplitsTheProductVersionAtTheFirstPlus) {
    struct Case {
        const char* text;
        const char* version;
        const char* build;
    };
    // A missing side becomes an empty string and is not an error, whether the plus is absent,
    // first or last.
    const Case cases[] = {
        {"1.1.0+68", "1.1.0", "68"}, {"1.1.0", "1.1.0", ""}, {"+68", "", "68"}, {"", "", ""},
        {"1+2+3", "1", "2+3"},       {"1.0+", "1.0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto [version, build] =
            AppVersionService::splitProductVersion(QString::fromLatin1(c.text));
        EXPECT_EQ(version, QString::fromLatin1(c.version));
        EXPECT_EQ(build, QString::fromLatin1(c.build));
    }
}

TEST(AppVersionServiceTest, InitReadsTheRunningProgramsVersion) {
    // Placeholder values, so that what is read after init() cannot be left over from another test.
    AppVersionService::setValuesForTesting(QStringLiteral("0"), QStringLiteral("0"));
    // Tied to the version built into the test program; the two must change together.
    EXPECT_EQ(readProductVersionText(), QStringLiteral("1.1.0+68"));

    QCoro::waitFor(AppVersionService::init());

    EXPECT_EQ(AppVersionService::version(), QStringLiteral("1.1.0"));
    EXPECT_EQ(AppVersionService::buildNumber(), QStringLiteral("68"));
    EXPECT_EQ(AppVersionService::versionLabel(), QStringLiteral("1.1.0 (68)"));
}

// Gives back the text of the error that init() passes on, or an empty string if nothing was
// thrown.
QCoro::Task<QString> initFailure() {
    QString error;
    try {
        co_await AppVersionService::init(
            []() -> QString { throw ProgramVersionError("no version resource"); });
    } catch (const ProgramVersionError& e) {
        error = QString::fromUtf8(e.what());
    }
    co_return error;
}

TEST(AppVersionServiceTest, FailedPlatformQueryReachesTheCallerAndChangesNothing) {
    AppVersionService::setValuesForTesting(QStringLiteral("1.0"), QStringLiteral("7"));
    EXPECT_EQ(QCoro::waitFor(initFailure()), QStringLiteral("no version resource"));
    // The values stored before the failed read must survive it.
    EXPECT_EQ(AppVersionService::versionLabel(), QStringLiteral("1.0 (7)"));
}

}  // namespace
}  // namespace orvane
