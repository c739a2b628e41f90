#pragma once

// The window's one place for snack bars, above every page, so a message outlives the page that
// showed it. Two kinds share it:
//  - the app snack bar (showApp): an icon in a tinted square, a title and a subtitle; it clears
//    everything on screen and in line, then stays 5 s;
//  - plain ones (show): a text and perhaps an action; they wait their turn and stay 4 s each, or,
//    when persistent, until their action is used, they are closed or the next one arrives.
// Screens call the host from C++; SnackBarView.qml draws whatever it holds.

#include <QColor>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/async/scheduler.h"
#include "app/presentation/state/app_container.h"

namespace orvane {

class Theme;

class SnackBarHost final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showing READ showing NOTIFY changed)
    // True for the app snack bar, false for a plain one.
    Q_PROPERTY(bool appStyle READ appStyle NOTIFY changed)
    // Plain ones float above the page's bottom edge only when asked to; the app one always does.
    Q_PROPERTY(bool floating READ floating NOTIFY changed)
    // A symbol name of the symbol face (the app snack bar).
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // Empty when there is none; on a plain one, the detail under its text.
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    // The colour given, else the theme's primary colour.
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY changed)
    // The accent at 18 %, behind the icon.
    Q_PROPERTY(QColor accentTint READ accentTint NOTIFY changed)
    // Empty when the snack bar has no action.
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
    // Counts the snack bars shown, so a view can tell a new one from the same one.
    Q_PROPERTY(int serial READ serial NOTIFY changed)
  public:
    static constexpr std::chrono::milliseconds kAppDuration{5000};
    static constexpr std::chrono::milliseconds kPlainDuration{4000};

    struct Message {
        QString text;
        // A second line under the text, at most two lines; the text above it is then set in
        // extra-bold.
        QString detail;
        QString actionLabel;
        std::function<void()> action;
        bool floating = false;
        // Stays until its action is used, it is closed or another snack bar comes.
        bool persistent = false;
        // kPlainDuration when not given.
        std::optional<std::chrono::milliseconds> duration;
    };

    SnackBarHost(Scheduler& scheduler, Theme& theme);
    ~SnackBarHost() override;

    // Removes every snack bar on screen and in line, then shows the app snack bar for 5 s. An
    // empty subtitle counts as none; no accent means the theme's primary colour.
    void showApp(const QString& icon, const QString& title, const QString& subtitle = {},
                 std::optional<QColor> accent = std::nullopt);
    // Shows a plain snack bar after those in line (at once when none is on screen; a persistent
    // one on screen gives way).
    void show(Message message);
    void showText(const QString& text);
    // Removes the snack bar on screen and every one in line.
    void clearAll();

    [[nodiscard]] bool showing() const { return current_ != nullptr; }
    [[nodiscard]] bool appStyle() const { return current_ && current_->app; }
    [[nodiscard]] bool floating() const { return current_ && current_->floating; }
    [[nodiscard]] QString icon() const { return current_ ? current_->icon : QString(); }
    [[nodiscard]] QString title() const { return current_ ? current_->title : QString(); }
    [[nodiscard]] QString subtitle() const { return current_ ? current_->subtitle : QString(); }
    [[nodiscard]] QColor accentColor() const;
    [[nodiscard]] QColor accentTint() const;
    [[nodiscard]] QString actionLabel() const {
        return current_ ? current_->actionLabel : QString();
    }
    [[nodiscard]] int serial() const { return serial_; }
    [[nodiscard]] std::size_t waiting() const { return queue_.size(); }

    // The snack bar's close button: the next one in line follows.
    Q_INVOKABLE void close();
    // The snack bar's action: runs it once, then the snack bar goes.
    Q_INVOKABLE void triggerAction();

  signals:
    void changed();

  private:
    struct Shown {
        bool app = false;
        bool floating = false;
        bool persistent = false;
        QString icon;
        QString title;
        QString subtitle;
        std::optional<QColor> accent;
        QString actionLabel;
        std::function<void()> action;
        std::chrono::milliseconds duration{0};
    };

    void present(std::unique_ptr<Shown> shown);
    void next();

    Scheduler& scheduler_;
    Theme& theme_;
    std::unique_ptr<Shown> current_;
    std::deque<std::unique_ptr<Shown>> queue_;
    TimerHandle timer_;
    int serial_ = 0;
};

template <>
struct HolderFactory<SnackBarHost> {
    static std::unique_ptr<SnackBarHost> create(AppContainer& container);
};

}  // namespace orvane
