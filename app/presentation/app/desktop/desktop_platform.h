#pragma once

// The two desktop facilities the tray integration drives: an icon in the notification area with
// a context menu, and the main window as the window manager sees it. The program uses the Qt
// forms (qt_tray_icon.h, qt_desktop_window.h); tests record the calls instead.

#include <QList>
#include <QObject>
#include <QString>

namespace orvane {

struct TrayMenuItem {
    // Empty for a separator.
    QString key;
    QString label;
    bool enabled = true;

    [[nodiscard]] bool isSeparator() const { return key.isEmpty(); }
    static TrayMenuItem separator() { return {}; }
    friend bool operator==(const TrayMenuItem&, const TrayMenuItem&) = default;
};

class TrayIcon : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // Whether the desktop has a notification area that shows the icon now.
    [[nodiscard]] virtual bool available() const = 0;
    // Puts the icon (an image file) into the notification area.
    virtual void setIcon(const QString& path) = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual void setContextMenu(const QList<TrayMenuItem>& items) = 0;
    virtual void popUpContextMenu() = 0;
    // Takes the icon out of the notification area for good.
    virtual void destroy() = 0;

  signals:
    void leftButtonDown();
    void rightButtonDown();
    void menuItemClicked(const QString& key);
};

class DesktopWindow : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // Starts following the window; closeRequested and minimized come only after this.
    virtual void initialize() = 0;
    // While set, the close button only emits closeRequested and the window stays.
    virtual void setPreventClose(bool prevent) = 0;
    virtual void setSkipTaskbar(bool skip) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void minimize() = 0;
    virtual void restore() = 0;
    virtual void focus() = 0;
    // Closes the window for good; the program ends with it.
    virtual void destroy() = 0;

  signals:
    void closeRequested();
    void minimized();
};

}  // namespace orvane
