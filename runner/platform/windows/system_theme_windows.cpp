#include <dwmapi.h>
#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <optional>

#include "runner/platform/system_theme.h"

namespace orvane::runner {

namespace {

// Immersive dark mode of the title bar (DWMWA_USE_IMMERSIVE_DARK_MODE).
constexpr DWORD kDwmUseImmersiveDarkMode = 20;

// "AppsUseLightTheme" of the current user: 0 asks for dark, anything else for light; none when
// the value cannot be read.
std::optional<DWORD> readAppsUseLightTheme() {
    DWORD value = 0;
    DWORD size = sizeof value;
    const LSTATUS status = ::RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

class WindowsSystemAppearance final : public SystemAppearance, public QAbstractNativeEventFilter {
  public:
    WindowsSystemAppearance() {
        dark_ = readDark();
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~WindowsSystemAppearance() override {
        if (auto* app = QCoreApplication::instance()) {
            app->removeNativeEventFilter(this);
        }
    }

    bool dark() const override { return dark_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG") {
            return false;
        }
        const MSG* msg = static_cast<const MSG*>(message);
        const bool colourChange =
            msg->message == WM_DWMCOLORIZATIONCOLORCHANGED ||
            (msg->message == WM_SETTINGCHANGE && msg->lParam != 0 &&
             ::lstrcmpW(reinterpret_cast<LPCWSTR>(msg->lParam), L"ImmersiveColorSet") == 0);
        if (colourChange) {
            const bool next = readDark();
            if (next != dark_) {
                dark_ = next;
                emit darkChanged();
            }
            // The title bar follows even when the value is unchanged: DWM may have reset it.
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                applyTitleBarTheme(*window, dark_);
            }
        }
        return false;
    }

  private:
    static bool readDark() {
        const auto value = readAppsUseLightTheme();
        return value.has_value() && *value == 0;
    }

    bool dark_ = false;
};

}  // namespace

std::unique_ptr<SystemAppearance> createSystemAppearance() {
    return std::make_unique<WindowsSystemAppearance>();
}

void applyTitleBarTheme(QWindow& window, bool) {
    // Read again here: when the value cannot be read the title bar is left as Windows draws it.
    const auto value = readAppsUseLightTheme();
    if (!value.has_value()) {
        return;
    }
    const BOOL useDark = *value == 0 ? TRUE : FALSE;
    ::DwmSetWindowAttribute(reinterpret_cast<HWND>(window.winId()), kDwmUseImmersiveDarkMode,
                            &useDark, sizeof useDark);
}

}  // namespace orvane::runner
