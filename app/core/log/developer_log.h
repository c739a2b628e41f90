#pragma once

#include <QLoggingCategory>
#include <QString>

namespace orvane {

// A diagnostic sink for attached debugging tools. Nothing in the application reads it back, so a
// sink may drop whatever it likes; it must not throw.
class DeveloperLog {
  public:
    virtual ~DeveloperLog() = default;

    // `level` is the numeric severity (300 verbose … 1000 error); `name` names the source.
    virtual void write(const QString& message, int level, const QString& name) = 0;
};

// "orvane.devlog": only warnings and errors are enabled by default, so debug and info lines show
// up only when someone turns them on with QT_LOGGING_RULES.
Q_DECLARE_LOGGING_CATEGORY(developerLogCategory)

// Writes through developerLogCategory(); levels below 800 become debug messages, below 900 info,
// below 1000 warnings, the rest critical.
class QtDeveloperLog final : public DeveloperLog {
  public:
    void write(const QString& message, int level, const QString& name) override;
};

// The process-wide default sink, a QtDeveloperLog.
DeveloperLog& defaultDeveloperLog();

}  // namespace orvane
