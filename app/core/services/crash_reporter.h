#pragma once

// The report step for errors that nothing handled. Every boundary where an error could otherwise
// leave the application's code (a spawned task, a timer, a call posted to the event loop, an
// event delivered by the application object, an invokable called from QML, a QML error) hands it
// to reportEscapedError() (spawn.h); once a CrashReporter is installed, each of them ends here:
//
//   - the application log gets an error entry tagged "Crash": the error's text, a line feed and
//     the stack text;
//   - crash.log in the application-support folder gets one record, appended and flushed to disk
//     at once, in UTF-8:
//
//         [2026-01-31T14:05:09.123456] <text>
//         <stack>
//         <empty line>
//
//     The time is local, with microseconds and without a zone. Text and stack are masked as log
//     entries are. The file is never truncated or rotated.
//
// A C++ exception carries no stack trace, so the stack text names the boundary that caught it
// ("timer", "task start-up", "invokable …"); a QML error gives its file, line and column.

#include <QByteArray>
#include <QString>

#include <exception>
#include <memory>
#include <string>

#include "app/core/utils/time_point.h"

class QEvent;
class QObject;

namespace orvane {

class Scheduler;

class CrashReporter {
  public:
    static inline const QString kFileName = QStringLiteral("crash.log");

    // `logPath` empty: the application log only.
    CrashReporter(const Scheduler& clock, QString logPath);

    // crash.log in the application-support folder; empty when there is no such folder.
    static QString defaultLogPath();

    [[nodiscard]] const QString& logPath() const { return logPath_; }

    // Logs, then appends the record. A failing write is swallowed; nothing leaves this call.
    void report(const QString& text, const QString& stack) const noexcept;

  private:
    const Scheduler& clock_;
    QString logPath_;
};

// "2026-01-31T14:05:09.123456": the local time of `time`, without a zone.
QString localTimeWithMicroseconds(TimePoint time);

// One record of crash.log as it is written, masked.
QByteArray crashRecord(TimePoint time, const QString& text, const QString& stack);

// From now on every escaped error goes to `reporter`.
void installCrashReporter(std::shared_ptr<const CrashReporter> reporter);

// Reports an error that escaped the delivery of `event` to `receiver`, naming both.
void reportEventError(QObject* receiver, QEvent* event, const std::string& error) noexcept;

// Delivers one event through `deliver` (the application object's own delivery). An exception that
// escapes it is reported and the event counts as not handled: the event loop goes on. A template,
// since it wraps every event the program handles.
template <typename Deliver>
bool deliverReportingErrors(QObject* receiver, QEvent* event, Deliver&& deliver) noexcept {
    try {
        return deliver();
    } catch (const std::exception& error) {
        reportEventError(receiver, event, error.what());
    } catch (...) {
        reportEventError(receiver, event, "unknown error");
    }
    return false;
}

}  // namespace orvane
