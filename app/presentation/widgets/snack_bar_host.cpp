/*
 * Shows one snack bar at a time and keeps the rest in line. A message is either presented at once
 * or queued; present() puts it on screen and arms its timer, and the timer, the close button and
 * the action all end in next(), which moves the line on. Each change of current_ is followed by
 * the one changed signal, on which the properties are read again.
 */
#include "app/presentation/widgets/snack_bar_host.h"

#include <utility>

#include "app/presentation/theme/theme.h"

namespace orvane {

SnackBarHost::SnackBarHost(Scheduler& scheduler, Theme& theme)
    : scheduler_(scheduler), theme_(theme) {
    // The default accent follows the theme while the snack bar is shown.
    connect(&theme_, &Theme::changed, this, [this] {
        // An accent given by the caller does not depend on the theme, so nothing has to be read
        // again for it.
        if (current_ && current_->app && !current_->accent) {
            emit changed();
        }
    });
}

SnackBarHost::~SnackBarHost() = default;

QColor SnackBarHost::accentColor() const {
    if (current_ && current_->accent) {
        return *current_->accent;
    }
    return theme_.primary();
}

QColor SnackBarHost::accentTint() const {
    return Theme::withOpacity(accentColor(), 0.18);
}

void SnackBarHost::showApp(const QString& icon, const QString& title, const QString& subtitle,
                           std::optional<QColor> accent) {
    // Only the line is emptied here; present() replaces the one on screen, so the view gets a
    // single changed signal.
    queue_.clear();
    auto shown = std::make_unique<Shown>();
    shown->app = true;
    shown->floating = true;
    shown->icon = icon;
    shown->title = title;
    shown->subtitle = subtitle;
    shown->accent = std::move(accent);
    shown->duration = kAppDuration;
    present(std::move(shown));
}

void SnackBarHost::show(Message message) {
    auto shown = std::make_unique<Shown>();
    shown->floating = message.floating;
    shown->persistent = message.persistent;
    shown->title = std::move(message.text);
    shown->subtitle = std::move(message.detail);
    shown->actionLabel = std::move(message.actionLabel);
    shown->action = std::move(message.action);
    shown->duration = message.duration.value_or(kPlainDuration);
    // A persistent snack bar has no timer to call next(), so a message queued behind it could wait
    // without end; it is replaced instead.
    if (current_ == nullptr || current_->persistent) {
        present(std::move(shown));
    } else {
        queue_.push_back(std::move(shown));
    }
}

void SnackBarHost::showText(const QString& text) {
    Message message;
    message.text = text;
    show(std::move(message));
}

void SnackBarHost::clearAll() {
    queue_.clear();
    if (current_ != nullptr) {
        timer_.cancel();
        current_.reset();
        emit changed();
    }
}

void SnackBarHost::close() {
    next();
}

void SnackBarHost::triggerAction() {
    if (current_ == nullptr || !current_->action) {
        return;
    }
    // The action may show another snack bar; this one goes first, so that one stays.
    const std::function<void()> action = std::move(current_->action);
    // Destroys the Shown that held the action, which is why the action was moved out first.
    next();
    action();
}

void SnackBarHost::present(std::unique_ptr<Shown> shown) {
    // The old timer must go first, or it would call next() on the new snack bar: an app one shown
    // 3 s into a plain one's 4 s would vanish after 1 s. A persistent one starts no timer that
    // would replace it.
    timer_.cancel();
    current_ = std::move(shown);
    // Grows only here, so an emptied host keeps the number of the last snack bar shown.
    ++serial_;
    if (!current_->persistent) {
        timer_ = scheduler_.singleShot(current_->duration, [this] { next(); });
    }
    emit changed();
}

void SnackBarHost::next() {
    if (current_ == nullptr) {
        return;
    }
    if (queue_.empty()) {
        timer_.cancel();
        current_.reset();
        emit changed();
        return;
    }
    std::unique_ptr<Shown> following = std::move(queue_.front());
    queue_.pop_front();
    present(std::move(following));
}

std::unique_ptr<SnackBarHost> HolderFactory<SnackBarHost>::create(AppContainer& container) {
    return std::make_unique<SnackBarHost>(container.platform().scheduler, container.get<Theme>());
}

}  // namespace orvane
