#include "app/core/utils/uuid.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include <thread>
#include <vector>

namespace orvane {
namespace {

TEST(NewUuidV4, HasTheVersionFourFormAndDiffersBetweenDraws) {
    const QRegularExpression form(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    QSet<QString> seen;
    QSet<QChar> variantDigits;
    constexpr int kDraws = 2000;
    for (int i = 0; i < kDraws; ++i) {
        const QString uuid = newUuidV4();
        ASSERT_TRUE(form.match(uuid).hasMatch()) << uuid.toStdString();
        variantDigits.insert(uuid[19]);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), kDraws);
    // All four variant digits turn up, so the two free bits there are random.
    EXPECT_EQ(variantDigits.size(), 4);
}

// Identifiers are drawn from per-thread blocks of random bytes; blocks of different threads, and
// successive blocks of one thread, never repeat each other.
TEST(NewUuidV4, DrawsOnSeveralThreadsNeverCollide) {
    constexpr int kThreads = 4;
    constexpr int kDrawsEach = 1000;
    std::vector<std::vector<QString>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < kDrawsEach; ++i) {
                drawn[t].push_back(newUuidV4());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    QSet<QString> seen;
    for (const auto& ids : drawn) {
        for (const QString& id : ids) {
            seen.insert(id);
        }
    }
    EXPECT_EQ(seen.size(), kThreads * kDrawsEach);
}

}  // namespace
}  // namespace orvane
