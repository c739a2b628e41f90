/*
 * Both fakes send their actions through a record() that logs first and then throws if failing is
 * set, so a failed call still shows in the log. Handing one log to both gives a single order
 * across tray and window. The press and choose methods go the other way: they emit signals and log
 * nothing themselves.
 */
#pragma once

// Tray and window that record every call, in order, into one shared log, and let a test press
// the icon, choose menu items, close and minimise. A call can be made to throw, as a failing
// platform would.

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

#include "app/presentation/app/desktop/desktop_platform.h"

namespace orvane::test {

// "window.hide", "tray.toolTip Orvane", "tray.menu show:Open Orvane|-|connect:Connect VPN|…";
// a disabled item is marked with "!" before its key.
using DesktopLog = std::shared_ptr<QStringList>;

// An enabled item, a separator and a disabled item give "connect:Connect VPN|-|!quit:Quit".
inline QString describeMenu(const QList<TrayMenuItem>& items) {
    QStringList parts;
    for (const TrayMenuItem& item : items) {
        parts << (item.isSeparator() ? QStringLiteral("-")
                                     : (item.enabled ? QString() : QStringLiteral("!")) + item.key +
                                           ':' + item.label);
    }
    return parts.join('|');
}

class FakeTrayIcon final : public TrayIcon {
  public:
    // The log must not be null, since record() dereferences it unchecked.
    explicit FakeTrayIcon(DesktopLog log) : log_(std::move(log)) {}

    bool isAvailable = true;
    bool failing = false;
    QList<TrayMenuItem> menu;
    QString toolTip;

    // A query rather than an action, so it leaves no log entry and ignores failing.
    [[nodiscard]] bool available() const override { return isAvailable; }
    void setIcon(const QString& path) override { record("tray.icon " + path); }
    void setToolTip(const QString& text) override {
        // Recorded before the field changes: when the call throws, toolTip keeps its old text. The
        // menu below follows the same order.
        record("tray.toolTip " + text);
        toolTip = text;
    }
    void setContextMenu(const QList<TrayMenuItem>& items) override {
        record("tray.menu " + describeMenu(items));
        menu = items;
    }
    void popUpContextMenu() override { record("tray.popUp"); }
    void destroy() override { record("tray.destroy"); }

    void pressLeft() { emit leftButtonDown(); }
    void pressRight() { emit rightButtonDown(); }
    // Emits the key as given, without checking that the current menu holds it or has it enabled.
    void choose(const QString& key) { emit menuItemClicked(key); }

  private:
    void record(const QString& entry) {
        log_->append(entry);
        if (failing) {
            throw std::runtime_error("tray unavailable");
        }
    }
    DesktopLog log_;
};

class FakeDesktopWindow final : public DesktopWindow {
  public:
    explicit FakeDesktopWindow(DesktopLog log) : log_(std::move(log)) {}

    // Separate from the tray's flag, so one can fail while the other works.
    bool failing = false;

    void initialize() override { record("window.initialize"); }
    void setPreventClose(bool prevent) override {
        record(QStringLiteral("window.preventClose ") + (prevent ? "true" : "false"));
    }
    void setSkipTaskbar(bool skip) override {
        record(QStringLiteral("window.skipTaskbar ") + (skip ? "true" : "false"));
    }
    void show() override { record("window.show"); }
    void hide() override { record("window.hide"); }
    void minimize() override { record("window.minimize"); }
    void restore() override { record("window.restore"); }
    void focus() override { record("window.focus"); }
    void destroy() override { record("window.destroy"); }

    // Emits the request whatever setPreventClose was last told; that setting is only logged.
    void pressClose() { emit closeRequested(); }
    void pressMinimize() { emit minimized(); }

  private:
    void record(const QString& entry) {
        log_->append(entry);
        if (failing) {
            throw std::runtime_error("window manager unavailable");
        }
    }
    DesktopLog log_;
};

}  // namespace orvane::test
