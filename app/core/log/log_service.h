#pragma once

#include <QChar>
#include <QString>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace orvane {

class DeveloperLog;

// Declared in severity order: a level filter keeps the entries at or above the chosen member.
enum class LogLevel { verbose, debug, info, warning, error };

// V, D, I, W, E: the short form used when entries become plain text lines.
QChar logLevelLetter(LogLevel level);
// The numeric severity handed to the developer log: 300, 500, 800, 900, 1000.
int logLevelValue(LogLevel level);
// The member name: "verbose", "debug", "info", "warning", "error".
QString logLevelName(LogLevel level);

using LogTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

struct LogEntry {
    LogTime time;
    LogLevel level = LogLevel::info;
    QString tag;
    QString message;
};

// Entries are made once and shared between the kept list, listeners and copies handed out.
using LogEntryPtr = std::shared_ptr<const LogEntry>;

// Masks what a log line must never carry: share links, the quoted values of secret JSON keys, and
// in any other URL its userinfo and the values of query parameters named like those keys. The
// input is returned unchanged (not copied) when nothing matches.
QString scrubSecrets(const QString& text);

// Keeps a listener registered for as long as it lives. Move-only.
class LogSubscription {
  public:
    LogSubscription() = default;
    LogSubscription(LogSubscription&& other) noexcept;
    LogSubscription& operator=(LogSubscription&& other) noexcept;
    LogSubscription(const LogSubscription&) = delete;
    LogSubscription& operator=(const LogSubscription&) = delete;
    ~LogSubscription();

    // Stops delivery at once, including events already waiting for the event loop.
    void cancel();
    bool isActive() const { return static_cast<bool>(cancel_); }

  private:
    friend class LogService;
    explicit LogSubscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}

    std::function<void()> cancel_;
};

// The process-wide in-memory log. Every call comes from the event loop's thread.
class LogService {
  public:
    static constexpr std::size_t kMaxEntries = 2000;

    static LogService& instance();

    LogService(const LogService&) = delete;
    LogService& operator=(const LogService&) = delete;

    void log(LogLevel level, const QString& tag, const QString& message);
    void d(const QString& tag, const QString& message) { log(LogLevel::debug, tag, message); }
    void i(const QString& tag, const QString& message) { log(LogLevel::info, tag, message); }
    void w(const QString& tag, const QString& message) { log(LogLevel::warning, tag, message); }
    void e(const QString& tag, const QString& message) { log(LogLevel::error, tag, message); }

    // One line printed by the core: tagged "xray" and kept out of the developer log.
    void addXrayLine(LogLevel level, const QString& line);

    // Oldest first; a snapshot that later appends and clears leave alone.
    std::vector<LogEntryPtr> entries() const;
    void clear();

    // Listeners are called from the event loop after the call that caused the event has returned,
    // with the events in the order they happened. An event reaches only the listeners subscribed
    // when it happened. Exceptions thrown by a listener are swallowed.
    [[nodiscard]] LogSubscription onEntry(std::function<void(const LogEntryPtr&)> listener);
    [[nodiscard]] LogSubscription onClear(std::function<void()> listener);

    // Null turns the developer log off; the default is defaultDeveloperLog().
    void setDeveloperLog(DeveloperLog* sink) { developerLog_ = sink; }
    DeveloperLog* developerLog() const { return developerLog_; }

  private:
    template <typename Fn>
    struct Listener {
        Fn fn;
        bool active = true;
    };
    using EntryListener = Listener<std::function<void(const LogEntryPtr&)>>;
    using ClearListener = Listener<std::function<void()>>;
    // Replaced, never changed in place, so a pending event can keep the set it was raised for.
    template <typename L>
    using ListenerSet = std::shared_ptr<const std::vector<std::shared_ptr<L>>>;

    struct PendingEvent {
        LogEntryPtr entry;  // null for a clear event
        ListenerSet<EntryListener> entryListeners;
        ListenerSet<ClearListener> clearListeners;
    };

    LogService();
    ~LogService() = default;

    void push(LogEntryPtr entry);
    void post(PendingEvent event);
    void deliverPending();

    template <typename L>
    static LogSubscription subscribe(LogService* self, ListenerSet<L> LogService::*set,
                                     std::shared_ptr<L> listener);

    std::deque<LogEntryPtr> entries_;
    ListenerSet<EntryListener> entryListeners_;
    ListenerSet<ClearListener> clearListeners_;
    std::vector<PendingEvent> pending_;
    bool deliveryPosted_ = false;
    QObject* dispatcher_ = nullptr;
    DeveloperLog* developerLog_ = nullptr;
};

// The same object as LogService::instance().
LogService& appLog();

}  // namespace orvane
