/*
 * Follows the Windows light or dark setting and keeps title bars in step. The object installs
 * itself as a native event filter, so the application object must exist before it is constructed.
 * A colour-change message makes it read the setting again, emit darkChanged on a flip and restyle
 * the top-level windows.
 */
#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include "runner/platform/system_theme.h"
#include "runner/platform/windows/win32_system.h"

namespace orvane::runner {

namespace {

class WindowsSystemAppearance final : public SystemAppearance, public QAbstractNativeEventFilter {
  public:
    WindowsSystemAppearance() {
        dark_ = readDark();
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~WindowsSystemAppearance() override {
        // The application may be gone already, and then there is nothing to unregister from.
        if (auto* app = QCoreApplication::instance()) {
            app->removeNativeEventFilter(this);
        }
    }

    bool dark() const override { return dark_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        // Tested before the cast below: only for this event type is the message known to be a MSG.
        if (eventType != "windows_generic_MSG") {
            return false;
        }
        const MSG* msg = static_cast<const MSG*>(message);
        // WM_SETTINGCHANGE may carry a null lParam, so that is ruled out before it is read as
        // text.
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
        // False lets the message continue to Qt and the windows; true would swallow it.
        return false;
    }

  private:
    static bool readDark() {
        const auto value = win32::appsUseLightTheme();
        // 0 means dark; 1 and an unreadable setting both give light.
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
    const auto value = win32::appsUseLightTheme();
    if (!value.has_value()) {
        return;
    }
    // winId() creates the native window if it does not exist yet.
    win32::setTitleBarDark(reinterpret_cast<void*>(window.winId()), *value == 0);
}

}  // namespace orvane::runner
