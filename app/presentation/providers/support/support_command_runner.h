#pragma once

// Carries out one command of a support session against the live settings and the in-memory log.
// The scope a command needs is checked before anything is read or changed; a command outside the
// scopes in force, or of a type the client does not know, is answered with an error and touches
// nothing.

#include "app/core/async/scheduler.h"
#include "app/core/services/remote_support_session.h"
#include "app/core/utils/json.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

#include <qcoro/qcorotask.h>

namespace orvane {

class AppSettingsNotifier;

struct SupportCommandOutcome {
    std::int64_t id = 0;
    QString type;
    // "done" or "error".
    QString status;
    // What goes to the service: the command's answer, or {"error": text}.
    Json result = Json::object();
    // The journal entry of a settings patch that was applied.
    std::optional<SupportChange> change;
};

class SupportCommandRunner {
  public:
    static inline const QString kDone = QStringLiteral("done");
    static inline const QString kError = QStringLiteral("error");
    // The answer to a command whose scope was not granted.
    static constexpr const char* kScopeNotGranted = "scope_not_granted";
    static constexpr const char* kBadType = "bad_type";
    static constexpr std::int64_t kDefaultLogLimit = 500;

    SupportCommandRunner(AppSettingsNotifier& settings, Scheduler& clock);

    // None for a command whose id is not above 0: it is ignored and never answered. A failing
    // step is logged (tag "Support") and answered with status "error".
    QCoro::Task<std::optional<SupportCommandOutcome>> run(QStringList scopes, Json command);

  private:
    AppSettingsNotifier& settings_;
    Scheduler& clock_;
};

// The command's id as an integer: 0 when it is missing or no number.
std::int64_t supportCommandId(const Json& command);

}  // namespace orvane
