#pragma once

// The desktop's clipboard and its opener of links, as the screens use them: plain text in and
// out, and a URL handed to the desktop (a browser, a mail program). The program uses the Qt forms;
// tests record the calls instead (tests/fakes/fake_desktop_services.h).

#include <QString>
#include <QUrl>

namespace orvane {

class Clipboard {
  public:
    virtual ~Clipboard() = default;
    // The clipboard's plain text; empty when it holds none.
    [[nodiscard]] virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;
};

class UrlLauncher {
  public:
    virtual ~UrlLauncher() = default;
    // Whether the desktop took the URL (it found a program for its scheme).
    virtual bool open(const QUrl& url) = 0;
};

// QGuiApplication's clipboard.
class QtClipboard final : public Clipboard {
  public:
    [[nodiscard]] QString text() const override;
    void setText(const QString& text) override;
};

// QDesktopServices.
class QtUrlLauncher final : public UrlLauncher {
  public:
    bool open(const QUrl& url) override;
};

}  // namespace orvane
