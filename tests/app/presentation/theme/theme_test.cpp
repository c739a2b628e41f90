/*
 * Checks the colour arithmetic and the theme built on it, from the bottom up. Hct is first
 * compared with known values and its own round trip, then used to measure the roles that
 * ColorScheme::fromSeed produces, and those schemes in turn give the colours expected of Theme
 * under a mode, a desktop setting and an accent. Font sizes and weights are checked against a
 * fixed table. The last test runs the theme inside a container on fakes, where changes made
 * through the mode and accent notifiers must reach it.
 */
#include "app/presentation/theme/theme.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <vector>

#include "app/core/platform/native_channel.h"
#include "app/core/storage/app_local_storage.h"
#include "app/presentation/providers/appearance/accent_color_notifier.h"
#include "app/presentation/providers/appearance/theme_mode_notifier.h"
#include "app/presentation/theme/bundled_fonts.h"
#include "app/presentation/theme/color_scheme.h"
#include "app/presentation/theme/hct.h"
#include "channel/method_channel.h"
#include "tests/fakes/fake_local_auth.h"
#include "tests/fakes/fake_protected_store.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/app_stores.h"
#include "tests/support/await_task.h"

namespace orvane {
namespace {

// Hues are angles, so the shorter way round counts: 350 and 10 differ by 340, which gives 20. The
// remainder also allows a hue past 360.
double hueDistance(double a, double b) {
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

// Gives the largest difference among red, green and blue and ignores alpha. The casts to int let a
// difference go below zero before abs; unsigned values would wrap round.
int channelDistance(Argb a, Argb b) {
    int worst = 0;
    for (int shift : {16, 8, 0}) {
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                         static_cast<int>((b >> shift) & 0xFF)));
    }
    return worst;
}

// Reference values of the CAM16-based space under the standard viewing conditions.
TEST(HctTest, KnownColoursHaveTheirHueChromaAndTone) {
    struct Case {
        Argb argb;
        double hue;
        double chroma;
        double tone;
    };
    const std::vector<Case> cases{
        {0xFF0000FF, 282.788, 87.230, 32.302},
        {0xFFFF0000, 27.408, 113.357, 53.233},
        {0xFF00FF00, 142.139, 108.410, 87.737},
        {0xFFFFFFFF, 209.492, 2.869, 100.0},
        {0xFF000000, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argb);
        const Hct hct = Hct::fromArgb(c.argb);
        // Black has no chroma, so its hue means nothing and is not compared. White keeps a small
        // chroma in this space, so its hue is.
        if (c.chroma > 0) {
            EXPECT_NEAR(hct.hue(), c.hue, 0.01);
        }
        EXPECT_NEAR(hct.chroma(), c.chroma, 0.01);
        EXPECT_NEAR(hct.tone(), c.tone, 0.01);
    }
}

TEST(HctTest, SolvingAColoursOwnValuesGivesItBack) {
    int checked = 0;
    // The step of 192951 takes 87 samples from the whole range of 24-bit colours, changing all
    // three channels along the way.
    for (Argb rgb = 0; rgb < 0x1000000; rgb += 0x2F1B7) {
        const Argb argb = 0xFF000000u | rgb;
        const Hct hct = Hct::fromArgb(argb);
        // One step per channel is allowed for rounding on the way through floating-point values.
        EXPECT_LE(channelDistance(Hct::from(hct.hue(), hct.chroma(), hct.tone()).toArgb(), argb), 1)
            << std::hex << argb;
        ++checked;
    }
    // Guards against a change of the step or the limit that would leave the loop with hardly
    // anything to check.
    EXPECT_GT(checked, 80);
}

// sRGB holds no colour of that chroma at that hue and tone: the answer keeps hue and tone and
// has the most chroma there is.
TEST(HctTest, AChromaOutsideSrgbGivesTheMostThereIs) {
    for (const double hue : {0.0, 120.0, 209.0, 282.0}) {
        for (const double tone : {10.0, 50.0, 90.0}) {
            SCOPED_TRACE(testing::Message() << "hue " << hue << " tone " << tone);
            // A chroma of 200 is more than sRGB can show at these hues and tones, so the solver
            // has to fall back to the nearest it can reach.
            const Hct limit = Hct::from(hue, 200.0, tone);
            EXPECT_LT(limit.chroma(), 200.0);
            EXPECT_NEAR(limit.tone(), tone, 0.5);
            // Eight bits per channel move the hue of a dark colour by a few degrees.
            EXPECT_LT(hueDistance(limit.hue(), hue), tone < 20 ? 5.0 : 2.0);
            // Asking for slightly more than the limit must end at the same limit, which shows that
            // the answer depends on the colour range and not on how much was asked for.
            EXPECT_NEAR(Hct::from(hue, limit.chroma() + 5.0, tone).chroma(), limit.chroma(), 1.0);
        }
    }
}

TEST(ColorSchemeTest, RolesSitAtTheirTonesOnTheSeedsPalettes) {
    struct Tones {
        // A pointer to member lets one table name the roles and read them from whichever scheme is
        // being checked.
        Argb ColorScheme::*role;
        double light;
        double dark;
    };
    // A role and the one drawn on it lie far apart in tone: primary and onPrimary are 40 and 100
    // in light, 80 and 20 in dark. Shadow is black in both.
    const std::vector<Tones> tones{
        {&ColorScheme::primary, 40, 80},
        {&ColorScheme::onPrimary, 100, 20},
        {&ColorScheme::primaryContainer, 90, 30},
        {&ColorScheme::onPrimaryContainer, 10, 90},
        {&ColorScheme::secondaryContainer, 90, 30},
        {&ColorScheme::tertiary, 40, 80},
        {&ColorScheme::error, 40, 80},
        {&ColorScheme::surface, 98, 6},
        {&ColorScheme::onSurface, 10, 90},
        {&ColorScheme::surfaceContainerLowest, 100, 4},
        {&ColorScheme::surfaceContainerLow, 96, 10},
        {&ColorScheme::surfaceContainerHighest, 90, 22},
        {&ColorScheme::outline, 50, 60},
        {&ColorScheme::shadow, 0, 0},
    };
    for (const Argb seed : {kDefaultAccentColor, 0xFF10B981u, 0xFFF59E0Bu, 0xFFEF4444u}) {
        const double seedHue = Hct::fromArgb(seed).hue();
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << seed << (dark ? " dark" : " light"));
            const ColorScheme scheme = ColorScheme::fromSeed(seed, dark);
            for (const Tones& t : tones) {
                // The tones are exact in the table, but a scheme holds eight bits per channel, so
                // the tone read back is slightly off.
                EXPECT_NEAR(lstarFromArgb(scheme.*t.role), dark ? t.dark : t.light, 0.6);
            }
            const Hct primary = Hct::fromArgb(scheme.primary);
            EXPECT_LT(hueDistance(primary.hue(), seedHue), 2.0);
            // Moderate: 36 where sRGB holds it (a light red holds less).
            EXPECT_LE(primary.chroma(), 36.5);
            EXPECT_GE(primary.chroma(), 25.0);
            // The tertiary hue lies 60 degrees on from the seed. The sum may pass 360, which
            // hueDistance allows for: a seed at 330 gives 390, the same as 30.
            EXPECT_LT(hueDistance(Hct::fromArgb(scheme.tertiary).hue(), seedHue + 60.0), 2.0);
            // Surfaces carry just a trace of the seed's hue and stay close to grey.
            EXPECT_LT(Hct::fromArgb(scheme.surface).chroma(), 7.0);
        }
    }
}

// Published values of the tonal-spot scheme for a pure blue seed.
TEST(ColorSchemeTest, PureBlueGivesTheReferenceScheme) {
    const ColorScheme light = ColorScheme::fromSeed(0xFF0000FF, false);
    const ColorScheme dark = ColorScheme::fromSeed(0xFF0000FF, true);
    // Compared bit for bit, unlike the test above, so that even a change in rounding shows.
    EXPECT_EQ(light.primary, 0xFF555992u);
    EXPECT_EQ(light.primaryContainer, 0xFFE0E0FFu);
    EXPECT_EQ(dark.primary, 0xFFBEC2FFu);
    // Tone 100 is white whatever the seed.
    EXPECT_EQ(light.surfaceContainerLowest, 0xFFFFFFFFu);
}

TEST(ThemeTest, ModeAccentAndDesktopDecideTheColoursInUse) {
    Theme theme;
    QSignalSpy changed(&theme, &Theme::changed);
    // A new theme starts out light and, as the next step shows, in system mode.
    EXPECT_FALSE(theme.dark());
    EXPECT_EQ(theme.primary(), QColor::fromRgba(theme.lightScheme().primary));

    theme.setSystemDark(true);
    EXPECT_TRUE(theme.dark()) << "system mode follows the desktop";
    EXPECT_EQ(theme.pageBackground(), QColor::fromRgba(theme.darkScheme().surfaceContainerLowest));
    // The outline width depends on brightness as well: 1.3 in dark and 1.4 in light.
    EXPECT_DOUBLE_EQ(theme.fieldFocusedOutlineWidth(), 1.3);

    // An explicit mode wins over the desktop, which is still dark at this point.
    theme.setThemeMode(ThemeMode::light);
    EXPECT_FALSE(theme.dark());
    EXPECT_DOUBLE_EQ(theme.fieldFocusedOutlineWidth(), 1.4);
    theme.setSystemDark(false);
    // The two signals come from the desktop turning dark and from the switch to light mode. The
    // last call alters no colour in use, so it must stay silent.
    EXPECT_EQ(changed.count(), 2) << "a desktop change in light mode changes nothing";

    const QColor before = theme.primary();
    theme.setAccentColor(0xFF10B981);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_NE(theme.primary(), before);
    EXPECT_EQ(theme.cardColor(),
              QColor::fromRgba(ColorScheme::fromSeed(0xFF10B981, false).surfaceContainerLow));
    EXPECT_EQ(theme.accentColor(), QColor(0x10, 0xB9, 0x81));
    // rgb() leaves out the alpha, so this compares the colour alone; the transparency is checked
    // separately below.
    EXPECT_EQ(theme.navigationIndicator().rgb(), theme.primary().rgb());
    EXPECT_LT(theme.navigationIndicator().alphaF(), 0.5);
    EXPECT_GT(theme.navigationBarBackground().alphaF(), 0.9);
    EXPECT_LT(theme.navigationBarBackground().alphaF(), 1.0);
}

TEST(ThemeTest, TypeScaleUsesTheBundledFontAtTheProductsSizesAndWeights) {
    // An ASSERT, because the checks of the family and its styles mean nothing if the fonts did not
    // load.
    ASSERT_TRUE(loadBundledFonts());
    EXPECT_TRUE(QFontDatabase::families().contains(kBundledFontFamily));
    // A QFont reports the weight that was asked for, not the one found, so a missing weight would
    // pass the table below. The styles are therefore looked up in the font database itself.
    const QStringList styles = QFontDatabase::styles(kBundledFontFamily);
    for (const char* style : {"Regular", "Medium", "SemiBold", "Bold"}) {
        EXPECT_TRUE(styles.contains(QLatin1String(style)))
            << style << " in " << styles.join(u',').toStdString();
    }

    using S = Theme::TextStyle;
    // Sizes are in pixels and weights on Qt's numeric scale, where 400, 500, 600 and 700 are the
    // four styles checked above.
    struct Case {
        S style;
        int size;
        int weight;
    };
    const std::vector<Case> cases{
        {S::displaySmall, 28, 700}, {S::titleLarge, 22, 700}, {S::titleMedium, 17, 600},
        {S::titleSmall, 15, 600},   {S::bodyLarge, 14, 500},  {S::bodyMedium, 14, 400},
        {S::bodySmall, 12, 400},    {S::labelLarge, 14, 700}, {S::labelMedium, 12, 600},
        {S::labelSmall, 11, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        const QFont font = Theme::textStyle(c.style);
        EXPECT_EQ(font.family(), kBundledFontFamily);
        EXPECT_EQ(font.pixelSize(), c.size);
        EXPECT_EQ(font.weight(), c.weight);
    }
    EXPECT_EQ(Theme::buttonLabel().pixelSize(), 17);
    EXPECT_EQ(Theme::buttonLabel().weight(), 700);
    EXPECT_EQ(Theme::navigationLabel().pixelSize(), 11);
    EXPECT_EQ(Theme::navigationLabel().weight(), 600);
    EXPECT_EQ(Theme::mediumRadius(), 18);
    EXPECT_EQ(Theme::largeRadius(), 24);
}

// The container's theme follows the holders the user changes.
TEST(ThemeTest, TheContainersThemeFollowsModeAndAccent) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    test::FakeProtectedStore protectedStore;
    test::FakeScheduler clock;
    MethodChannel channel(kVpnChannelName);
    test::FakeLocalAuth localAuth;
    AppLocalStorage storage(protectedStore, dir.filePath("Documents"), dir.filePath("program"));
    test::awaitTask(storage.initialize());
    // Stored before the container is made, so the theme has to pick it up when it is created. The
    // suffix makes it a 64-bit number, since a colour with full alpha does not fit a signed 32-bit
    // one.
    storage.settingsBox()->put(QStringLiteral("accent_color"), 0xFFF59E0BLL);
    {
        // The container has a block of its own so that it is destroyed, and the theme with it,
        // before the stores are closed.
        AppContainer container(PlatformBundle{storage, protectedStore, clock, channel, localAuth});
        Theme& theme = container.get<Theme>();
        EXPECT_EQ(theme.accentColor(), QColor::fromRgba(0xFFF59E0B));

        // The same theme reference is used throughout: it has to follow the notifiers without
        // being fetched again.
        test::awaitTask(container.get<ThemeModeNotifier>().setThemeMode(ThemeMode::dark));
        EXPECT_TRUE(theme.dark());
        test::awaitTask(container.get<AccentColorNotifier>().setAccentColor(0xFF10B981));
        // The new accent must be applied to the dark scheme, so the mode chosen before stays in
        // force.
        EXPECT_EQ(theme.primary(),
                  QColor::fromRgba(ColorScheme::fromSeed(0xFF10B981, true).primary));
    }
    test::closeAppStores();
}

}  // namespace
}  // namespace orvane
