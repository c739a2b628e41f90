#pragma once

// The clipboard and the link opener of a test: the clipboard is a string, the opener keeps what
// it was given and answers as told.

#include <QList>
#include <QString>
#include <QUrl>

#include "app/presentation/app/desktop/desktop_services.h"

namespace orvane::test {

class FakeClipboard final : public Clipboard {
  public:
    [[nodiscard]] QString text() const override { return text_; }
    void setText(const QString& text) override { text_ = text; }

  private:
    QString text_;
};

class FakeUrlLauncher final : public UrlLauncher {
  public:
    bool open(const QUrl& url) override {
        opened.append(url);
        return accepts;
    }

    QList<QUrl> opened;
    bool accepts = true;
};

}  // namespace orvane::test
