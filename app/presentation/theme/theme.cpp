#include "app/presentation/theme/theme.h"

#include "app/presentation/providers/appearance/accent_color_notifier.h"
#include "app/presentation/providers/appearance/theme_mode_notifier.h"
#include "app/presentation/theme/bundled_fonts.h"

namespace orvane {

namespace {

struct StyleMetrics {
    int pixelSize;
    int weight;
    // From the standard type scale, in pixels.
    qreal letterSpacing;
};

StyleMetrics metricsOf(Theme::TextStyle style) {
    using S = Theme::TextStyle;
    switch (style) {
        case S::displaySmall:
            return {28, 700, 0.0};
        case S::titleLarge:
            return {22, 700, 0.0};
        case S::titleMedium:
            return {17, 600, 0.15};
        case S::titleSmall:
            return {15, 600, 0.1};
        case S::bodyLarge:
            return {14, 500, 0.5};
        case S::bodyMedium:
            return {14, 400, 0.25};
        case S::bodySmall:
            return {12, 400, 0.4};
        case S::labelLarge:
            return {14, 700, 0.1};
        case S::labelMedium:
            return {12, 600, 0.5};
        case S::labelSmall:
            break;
    }
    return {11, 500, 0.5};
}

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

}  // namespace

Theme::Theme(QObject* parent)
    : QObject(parent),
      light_(ColorScheme::fromSeed(accent_, false)),
      darkScheme_(ColorScheme::fromSeed(accent_, true)) {
    loadBundledFonts();
}

Theme::~Theme() = default;

void Theme::follow(ThemeModeNotifier& mode, AccentColorNotifier& accent) {
    setThemeMode(mode.value());
    setAccentColor(accent.value());
    following_[0] =
        mode.listen([this](const ThemeMode*, const ThemeMode& next) { setThemeMode(next); });
    following_[1] = accent.listen([this](const Argb*, const Argb& next) { setAccentColor(next); });
}

bool Theme::dark() const {
    return mode_ == ThemeMode::dark || (mode_ == ThemeMode::system && systemDark_);
}

void Theme::setThemeMode(ThemeMode mode) {
    const bool wasDark = dark();
    mode_ = mode;
    announceIfChanged(wasDark, accent_);
}

void Theme::setAccentColor(Argb color) {
    const Argb previous = accent_;
    if (color != accent_) {
        accent_ = color;
        light_ = ColorScheme::fromSeed(color, false);
        darkScheme_ = ColorScheme::fromSeed(color, true);
    }
    announceIfChanged(dark(), previous);
}

void Theme::setSystemDark(bool dark) {
    const bool wasDark = this->dark();
    systemDark_ = dark;
    announceIfChanged(wasDark, accent_);
}

void Theme::announceIfChanged(bool wasDark, Argb previousAccent) {
    if (wasDark != dark() || previousAccent != accent_) {
        emit changed();
    }
}

QColor Theme::navigationBarBackground() const {
    return withAlpha(surfaceContainer(), 0.95);
}

QColor Theme::navigationIndicator() const {
    return withAlpha(primary(), 0.15);
}

QColor Theme::fieldOutline() const {
    return withAlpha(outline(), 0.5);
}

QFont Theme::textStyle(TextStyle style) {
    const StyleMetrics metrics = metricsOf(style);
    QFont font(kBundledFontFamily);
    font.setPixelSize(metrics.pixelSize);
    font.setWeight(static_cast<QFont::Weight>(metrics.weight));
    font.setLetterSpacing(QFont::AbsoluteSpacing, metrics.letterSpacing);
    return font;
}

QFont Theme::navigationLabel() {
    QFont font = textStyle(TextStyle::labelSmall);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont Theme::buttonLabel() {
    QFont font = textStyle(TextStyle::titleMedium);
    font.setWeight(QFont::Bold);
    return font;
}

QFont Theme::chipLabel() {
    return textStyle(TextStyle::labelMedium);
}

QColor Theme::withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

QColor Theme::languagePillBackground() const {
    return dark() ? withOpacity(primaryContainer(), 0.35) : QColor::fromRgba(kLightPillBackground);
}

QColor Theme::languagePillText() const {
    return dark() ? primary() : QColor::fromRgba(kLightPillText);
}

QColor Theme::settingsNoteBackground() const {
    return withOpacity(primaryContainer(), 0.18);
}

QColor Theme::destructiveOutline() const {
    return withOpacity(error(), 0.45);
}

std::unique_ptr<Theme> HolderFactory<Theme>::create(AppContainer& container) {
    auto theme = std::make_unique<Theme>();
    theme->follow(container.get<ThemeModeNotifier>(), container.get<AccentColorNotifier>());
    return theme;
}

}  // namespace orvane
