#include "app/core/utils/uuid.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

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

}  // namespace
}  // namespace orvane
