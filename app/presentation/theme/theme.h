#pragma once

// What every screen takes its colours, type and sizes from. The colours are the tonal-spot scheme
// of the accent colour (color_scheme.h), light or dark as the theme mode and, in "system" mode,
// the desktop say; the type is the bundled Montserrat on the standard type scale with the
// product's sizes and weights; the sizes are those of the product's components.
//
// QML reads it as the singleton `Theme` (app/presentation/app/qml_singletons.h):
//     color: Theme.pageBackground
//     font: Theme.titleLarge
//     radius: Theme.largeRadius

#include <QColor>
#include <QFont>
#include <QObject>

#include <array>
#include <memory>

#include "app/presentation/state/app_container.h"
#include "app/presentation/state/state_holder.h"
#include "app/presentation/theme/color_scheme.h"
#include "app/presentation/theme/theme_mode.h"

namespace orvane {

class AccentColorNotifier;
class ThemeModeNotifier;

class Theme final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY changed)

    // The colour roles of the scheme in use.
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY changed)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY changed)
    Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY changed)
    Q_PROPERTY(QColor inversePrimary READ inversePrimary NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY changed)
    Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY changed)
    Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer NOTIFY changed)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY changed)
    Q_PROPERTY(QColor onTertiary READ onTertiary NOTIFY changed)
    Q_PROPERTY(QColor tertiaryContainer READ tertiaryContainer NOTIFY changed)
    Q_PROPERTY(QColor onTertiaryContainer READ onTertiaryContainer NOTIFY changed)
    Q_PROPERTY(QColor error READ error NOTIFY changed)
    Q_PROPERTY(QColor onError READ onError NOTIFY changed)
    Q_PROPERTY(QColor errorContainer READ errorContainer NOTIFY changed)
    Q_PROPERTY(QColor onErrorContainer READ onErrorContainer NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY changed)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY changed)
    Q_PROPERTY(QColor surfaceDim READ surfaceDim NOTIFY changed)
    Q_PROPERTY(QColor surfaceBright READ surfaceBright NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerLowest READ surfaceContainerLowest NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainer READ surfaceContainer NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerHigh READ surfaceContainerHigh NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY changed)
    Q_PROPERTY(QColor inverseSurface READ inverseSurface NOTIFY changed)
    Q_PROPERTY(QColor onInverseSurface READ onInverseSurface NOTIFY changed)
    Q_PROPERTY(QColor outline READ outline NOTIFY changed)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY changed)
    Q_PROPERTY(QColor shadow READ shadow NOTIFY changed)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY changed)
    Q_PROPERTY(QColor surfaceTint READ surfaceTint NOTIFY changed)

    // Colours of components.
    Q_PROPERTY(QColor pageBackground READ pageBackground NOTIFY changed)
    Q_PROPERTY(QColor cardColor READ cardColor NOTIFY changed)
    Q_PROPERTY(QColor navigationBarBackground READ navigationBarBackground NOTIFY changed)
    Q_PROPERTY(QColor navigationIndicator READ navigationIndicator NOTIFY changed)
    Q_PROPERTY(QColor fieldOutline READ fieldOutline NOTIFY changed)
    Q_PROPERTY(QColor languagePillBackground READ languagePillBackground NOTIFY changed)
    Q_PROPERTY(QColor languagePillText READ languagePillText NOTIFY changed)
    Q_PROPERTY(QColor settingsNoteBackground READ settingsNoteBackground NOTIFY changed)
    Q_PROPERTY(QColor destructiveOutline READ destructiveOutline NOTIFY changed)
    // The marks of a good, a busy (or warning) and a bad state.
    Q_PROPERTY(QColor goodState READ goodState CONSTANT)
    Q_PROPERTY(QColor busyState READ busyState CONSTANT)
    Q_PROPERTY(QColor badState READ badState NOTIFY changed)

    // The type scale.
    Q_PROPERTY(QFont displaySmall READ displaySmall CONSTANT)
    Q_PROPERTY(QFont titleLarge READ titleLarge CONSTANT)
    Q_PROPERTY(QFont titleMedium READ titleMedium CONSTANT)
    Q_PROPERTY(QFont titleSmall READ titleSmall CONSTANT)
    Q_PROPERTY(QFont bodyLarge READ bodyLarge CONSTANT)
    Q_PROPERTY(QFont bodyMedium READ bodyMedium CONSTANT)
    Q_PROPERTY(QFont bodySmall READ bodySmall CONSTANT)
    Q_PROPERTY(QFont labelLarge READ labelLarge CONSTANT)
    Q_PROPERTY(QFont labelMedium READ labelMedium CONSTANT)
    Q_PROPERTY(QFont labelSmall READ labelSmall CONSTANT)
    Q_PROPERTY(QFont navigationLabel READ navigationLabel CONSTANT)
    Q_PROPERTY(QFont buttonLabel READ buttonLabel CONSTANT)
    Q_PROPERTY(QFont chipLabel READ chipLabel CONSTANT)

    // Sizes of components, in pixels.
    Q_PROPERTY(int mediumRadius READ mediumRadius CONSTANT)
    Q_PROPERTY(int largeRadius READ largeRadius CONSTANT)
    Q_PROPERTY(int appBarHeight READ appBarHeight CONSTANT)
    Q_PROPERTY(int appBarTitleSpacing READ appBarTitleSpacing CONSTANT)
    Q_PROPERTY(int navigationBarHeight READ navigationBarHeight CONSTANT)
    Q_PROPERTY(int cardRadius READ cardRadius CONSTANT)
    Q_PROPERTY(int cardMarginHorizontal READ cardMarginHorizontal CONSTANT)
    Q_PROPERTY(int cardMarginVertical READ cardMarginVertical CONSTANT)
    Q_PROPERTY(int buttonMinimumHeight READ buttonMinimumHeight CONSTANT)
    Q_PROPERTY(int buttonRadius READ buttonRadius CONSTANT)
    Q_PROPERTY(int fieldPadding READ fieldPadding CONSTANT)
    Q_PROPERTY(int fieldRadius READ fieldRadius CONSTANT)
    Q_PROPERTY(qreal fieldOutlineWidth READ fieldOutlineWidth CONSTANT)
    Q_PROPERTY(qreal fieldFocusedOutlineWidth READ fieldFocusedOutlineWidth NOTIFY changed)
    // The settings blocks: the icon square and its symbol, where row texts (and so dividers and
    // sub-panels) start, where a choice's texts start, the space left of a divider's end, below a
    // sub-panel, and the flag of the language pill.
    Q_PROPERTY(int settingsIconBox READ settingsIconBox CONSTANT)
    Q_PROPERTY(int settingsIconSize READ settingsIconSize CONSTANT)
    Q_PROPERTY(int settingsTextInset READ settingsTextInset CONSTANT)
    Q_PROPERTY(int choiceTextInset READ choiceTextInset CONSTANT)
    Q_PROPERTY(int dividerEndInset READ dividerEndInset CONSTANT)
    Q_PROPERTY(int subPanelBottom READ subPanelBottom CONSTANT)
    Q_PROPERTY(int languageFlagSize READ languageFlagSize CONSTANT)
    // The app snack bar: its corners, the tinted square and the symbol in it.
    Q_PROPERTY(int snackBarRadius READ snackBarRadius CONSTANT)
    Q_PROPERTY(int snackBarTile READ snackBarTile CONSTANT)
    Q_PROPERTY(int snackBarIconSize READ snackBarIconSize CONSTANT)
    // The face that draws symbols by name ("language", "help_outline", "chevron_right"…).
    Q_PROPERTY(QString symbolFamily READ symbolFamily CONSTANT)
    // How long a change of theme takes (a linear blend), in milliseconds.
    Q_PROPERTY(int transitionDuration READ transitionDuration CONSTANT)

  public:
    static constexpr int kMediumRadius = 18;
    static constexpr int kLargeRadius = 24;
    static constexpr int kAppBarHeight = 68;
    static constexpr int kAppBarTitleSpacing = 20;
    static constexpr int kNavigationBarHeight = 72;
    static constexpr int kCardMarginHorizontal = 16;
    static constexpr int kCardMarginVertical = 8;
    static constexpr int kButtonMinimumHeight = 56;
    static constexpr int kFieldPadding = 16;
    static constexpr qreal kFieldOutlineWidth = 1.0;
    static constexpr int kTransitionDuration = 200;
    static constexpr int kSettingsIconBox = 32;
    static constexpr int kSettingsIconSize = 18;
    static constexpr int kSettingsTextInset = 62;
    static constexpr int kChoiceTextInset = 50;
    static constexpr int kDividerEndInset = 16;
    static constexpr int kSubPanelBottom = 12;
    static constexpr int kLanguageFlagSize = 22;
    static constexpr int kSnackBarRadius = 18;
    static constexpr int kSnackBarTile = 38;
    static constexpr int kSnackBarIconSize = 20;
    static constexpr QRgb kGoodState = 0xFF10B981;
    static constexpr QRgb kBusyState = 0xFFF59E0B;
    static constexpr QRgb kLightPillBackground = 0xFFF0F7FF;
    static constexpr QRgb kLightPillText = 0xFF007AFF;

    enum class TextStyle {
        displaySmall,
        titleLarge,
        titleMedium,
        titleSmall,
        bodyLarge,
        bodyMedium,
        bodySmall,
        labelLarge,
        labelMedium,
        labelSmall
    };

    // The default accent in "system" mode on a light desktop. Loads the bundled font when the
    // process shows windows.
    explicit Theme(QObject* parent = nullptr);
    ~Theme() override;

    // Follows the theme mode and accent colour holders for as long as this theme lives.
    void follow(ThemeModeNotifier& mode, AccentColorNotifier& accent);

    void setThemeMode(ThemeMode mode);
    void setAccentColor(Argb color);
    // What the desktop asks for; used in "system" mode.
    void setSystemDark(bool dark);

    [[nodiscard]] ThemeMode themeMode() const { return mode_; }
    [[nodiscard]] bool dark() const;
    [[nodiscard]] QColor accentColor() const { return QColor::fromRgba(accent_); }
    [[nodiscard]] const ColorScheme& lightScheme() const { return light_; }
    [[nodiscard]] const ColorScheme& darkScheme() const { return darkScheme_; }
    // The scheme in use.
    [[nodiscard]] const ColorScheme& scheme() const { return dark() ? darkScheme_ : light_; }

    [[nodiscard]] QColor primary() const { return role(&ColorScheme::primary); }
    [[nodiscard]] QColor onPrimary() const { return role(&ColorScheme::onPrimary); }
    [[nodiscard]] QColor primaryContainer() const { return role(&ColorScheme::primaryContainer); }
    [[nodiscard]] QColor onPrimaryContainer() const {
        return role(&ColorScheme::onPrimaryContainer);
    }
    [[nodiscard]] QColor inversePrimary() const { return role(&ColorScheme::inversePrimary); }
    [[nodiscard]] QColor secondary() const { return role(&ColorScheme::secondary); }
    [[nodiscard]] QColor onSecondary() const { return role(&ColorScheme::onSecondary); }
    [[nodiscard]] QColor secondaryContainer() const {
        return role(&ColorScheme::secondaryContainer);
    }
    [[nodiscard]] QColor onSecondaryContainer() const {
        return role(&ColorScheme::onSecondaryContainer);
    }
    [[nodiscard]] QColor tertiary() const { return role(&ColorScheme::tertiary); }
    [[nodiscard]] QColor onTertiary() const { return role(&ColorScheme::onTertiary); }
    [[nodiscard]] QColor tertiaryContainer() const { return role(&ColorScheme::tertiaryContainer); }
    [[nodiscard]] QColor onTertiaryContainer() const {
        return role(&ColorScheme::onTertiaryContainer);
    }
    [[nodiscard]] QColor error() const { return role(&ColorScheme::error); }
    [[nodiscard]] QColor onError() const { return role(&ColorScheme::onError); }
    [[nodiscard]] QColor errorContainer() const { return role(&ColorScheme::errorContainer); }
    [[nodiscard]] QColor onErrorContainer() const { return role(&ColorScheme::onErrorContainer); }
    [[nodiscard]] QColor surface() const { return role(&ColorScheme::surface); }
    [[nodiscard]] QColor onSurface() const { return role(&ColorScheme::onSurface); }
    [[nodiscard]] QColor onSurfaceVariant() const { return role(&ColorScheme::onSurfaceVariant); }
    [[nodiscard]] QColor surfaceDim() const { return role(&ColorScheme::surfaceDim); }
    [[nodiscard]] QColor surfaceBright() const { return role(&ColorScheme::surfaceBright); }
    [[nodiscard]] QColor surfaceContainerLowest() const {
        return role(&ColorScheme::surfaceContainerLowest);
    }
    [[nodiscard]] QColor surfaceContainerLow() const {
        return role(&ColorScheme::surfaceContainerLow);
    }
    [[nodiscard]] QColor surfaceContainer() const { return role(&ColorScheme::surfaceContainer); }
    [[nodiscard]] QColor surfaceContainerHigh() const {
        return role(&ColorScheme::surfaceContainerHigh);
    }
    [[nodiscard]] QColor surfaceContainerHighest() const {
        return role(&ColorScheme::surfaceContainerHighest);
    }
    [[nodiscard]] QColor inverseSurface() const { return role(&ColorScheme::inverseSurface); }
    [[nodiscard]] QColor onInverseSurface() const { return role(&ColorScheme::onInverseSurface); }
    [[nodiscard]] QColor outline() const { return role(&ColorScheme::outline); }
    [[nodiscard]] QColor outlineVariant() const { return role(&ColorScheme::outlineVariant); }
    [[nodiscard]] QColor shadow() const { return role(&ColorScheme::shadow); }
    [[nodiscard]] QColor scrim() const { return role(&ColorScheme::scrim); }
    [[nodiscard]] QColor surfaceTint() const { return role(&ColorScheme::surfaceTint); }

    [[nodiscard]] QColor pageBackground() const { return surfaceContainerLowest(); }
    [[nodiscard]] QColor cardColor() const { return surfaceContainerLow(); }
    [[nodiscard]] QColor navigationBarBackground() const;
    [[nodiscard]] QColor navigationIndicator() const;
    [[nodiscard]] QColor fieldOutline() const;
    [[nodiscard]] qreal fieldFocusedOutlineWidth() const { return dark() ? 1.3 : 1.4; }
    [[nodiscard]] QColor languagePillBackground() const;
    [[nodiscard]] QColor languagePillText() const;
    [[nodiscard]] QColor settingsNoteBackground() const;
    [[nodiscard]] QColor destructiveOutline() const;
    [[nodiscard]] static QColor goodState() { return QColor::fromRgba(kGoodState); }
    [[nodiscard]] static QColor busyState() { return QColor::fromRgba(kBusyState); }
    [[nodiscard]] QColor badState() const { return error(); }
    // `color` at `opacity` (0–1) of its own alpha.
    [[nodiscard]] static QColor withOpacity(QColor color, qreal opacity);
    Q_INVOKABLE [[nodiscard]] QColor faded(const QColor& color, qreal opacity) const {
        return withOpacity(color, opacity);
    }

    [[nodiscard]] static int mediumRadius() { return kMediumRadius; }
    [[nodiscard]] static int largeRadius() { return kLargeRadius; }
    [[nodiscard]] static int appBarHeight() { return kAppBarHeight; }
    [[nodiscard]] static int appBarTitleSpacing() { return kAppBarTitleSpacing; }
    [[nodiscard]] static int navigationBarHeight() { return kNavigationBarHeight; }
    [[nodiscard]] static int cardRadius() { return kLargeRadius; }
    [[nodiscard]] static int cardMarginHorizontal() { return kCardMarginHorizontal; }
    [[nodiscard]] static int cardMarginVertical() { return kCardMarginVertical; }
    [[nodiscard]] static int buttonMinimumHeight() { return kButtonMinimumHeight; }
    [[nodiscard]] static int buttonRadius() { return kMediumRadius; }
    [[nodiscard]] static int fieldPadding() { return kFieldPadding; }
    [[nodiscard]] static int fieldRadius() { return kMediumRadius; }
    [[nodiscard]] static qreal fieldOutlineWidth() { return kFieldOutlineWidth; }
    [[nodiscard]] static int transitionDuration() { return kTransitionDuration; }
    [[nodiscard]] static int settingsIconBox() { return kSettingsIconBox; }
    [[nodiscard]] static int settingsIconSize() { return kSettingsIconSize; }
    [[nodiscard]] static int settingsTextInset() { return kSettingsTextInset; }
    [[nodiscard]] static int choiceTextInset() { return kChoiceTextInset; }
    [[nodiscard]] static int dividerEndInset() { return kDividerEndInset; }
    [[nodiscard]] static int subPanelBottom() { return kSubPanelBottom; }
    [[nodiscard]] static int languageFlagSize() { return kLanguageFlagSize; }
    [[nodiscard]] static int snackBarRadius() { return kSnackBarRadius; }
    [[nodiscard]] static int snackBarTile() { return kSnackBarTile; }
    [[nodiscard]] static int snackBarIconSize() { return kSnackBarIconSize; }
    [[nodiscard]] static QString symbolFamily() { return QStringLiteral("Material Icons"); }

    // "Montserrat" at the style's size, weight and letter spacing.
    [[nodiscard]] static QFont textStyle(TextStyle style);
    [[nodiscard]] static QFont displaySmall() { return textStyle(TextStyle::displaySmall); }
    [[nodiscard]] static QFont titleLarge() { return textStyle(TextStyle::titleLarge); }
    [[nodiscard]] static QFont titleMedium() { return textStyle(TextStyle::titleMedium); }
    [[nodiscard]] static QFont titleSmall() { return textStyle(TextStyle::titleSmall); }
    [[nodiscard]] static QFont bodyLarge() { return textStyle(TextStyle::bodyLarge); }
    [[nodiscard]] static QFont bodyMedium() { return textStyle(TextStyle::bodyMedium); }
    [[nodiscard]] static QFont bodySmall() { return textStyle(TextStyle::bodySmall); }
    [[nodiscard]] static QFont labelLarge() { return textStyle(TextStyle::labelLarge); }
    [[nodiscard]] static QFont labelMedium() { return textStyle(TextStyle::labelMedium); }
    [[nodiscard]] static QFont labelSmall() { return textStyle(TextStyle::labelSmall); }
    [[nodiscard]] static QFont navigationLabel();
    [[nodiscard]] static QFont buttonLabel();
    [[nodiscard]] static QFont chipLabel();

  signals:
    void changed();

  private:
    [[nodiscard]] QColor role(Argb ColorScheme::*member) const {
        return QColor::fromRgba(scheme().*member);
    }
    void announceIfChanged(bool wasDark, Argb previousAccent);

    ThemeMode mode_ = ThemeMode::system;
    Argb accent_ = kDefaultAccentColor;
    bool systemDark_ = false;
    ColorScheme light_;
    ColorScheme darkScheme_;
    std::array<ListenerHandle, 2> following_;
};

template <>
struct HolderFactory<Theme> {
    static std::unique_ptr<Theme> create(AppContainer& container);
};

}  // namespace orvane
