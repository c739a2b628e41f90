/*
 * Takes one JSON command through a fixed order of checks, first the id, then the type and then the
 * scope, and only afterwards calls the helper that reads settings, patches them or collects log
 * lines. The helpers report a bad payload by throwing, and the runner turns any standard exception
 * into an outcome with an error text. A settings patch also hands back a journal entry through the
 * outcome, so its caller can undo the change later.
 */
#include "app/presentation/providers/support/support_command_runner.h"

#include "app/core/log/log_service.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/utf8.h"
#include "app/presentation/providers/settings/app_settings_notifier.h"

#include <QPointer>

#include <cmath>
#include <exception>
#include <string>

namespace orvane {

namespace {

const QString kLogTag = QStringLiteral("Support");

QCoro::Task<Json> getSettings(QPointer<AppSettingsNotifier> settings) {
    co_await settings->loaded();
    Json result = Json::object();
    result["settings"] = settings->value().toMap();
    result["redacted"] = false;
    co_return result;
}

// Builds the journal entry in step with the patch. For a patch {"a":1,"b":2} over settings
// {"a":0}, keys becomes a and b while before holds only {"a":0}, so a key that had no earlier
// value is listed without one. The outcome pointer must stay valid until the task ends; run awaits
// the task with the outcome in its own frame.
QCoro::Task<Json> setSettings(QPointer<AppSettingsNotifier> settings, Scheduler& clock,
                              Json payload, SupportCommandOutcome* outcome) {
    const Json& given = jsonValueAt(payload, "patch");
    if (!given.is_null() && !given.is_object()) {
        throw TypeError(std::string("The patch must be a map, not ") + jsonKindName(given));
    }
    // An absent patch counts as an empty one: it is still applied and still yields an entry, with
    // no keys.
    const Json patch = given.is_object() ? given : Json::object();
    co_await settings->loaded();
    // The snapshot has to be taken after loading and before the patch is applied, otherwise before
    // would hold defaults or the new values.
    const Json current = settings->value().toMap();
    SupportChange change;
    Json applied = Json::array();
    for (const auto& [key, value] : patch.items()) {
        change.keys.append(decodeUtf8Lossy(key));
        applied.push_back(key);
        if (const auto held = current.find(key); held != current.end()) {
            change.before[key] = *held;
        }
    }
    co_await settings->applyRemotePatch(patch);
    change.at = clock.now();
    change.id = QString::number(change.at.time_since_epoch().count());
    // Set only once the patch has gone through, so a patch that throws leaves no entry.
    outcome->change = std::move(change);
    Json result = Json::object();
    result["applied"] = std::move(applied);
    co_return result;
}

Json getLogs(const Json& payload) {
    const Json& given = jsonValueAt(payload, "limit");
    if (!given.is_null() && !given.is_number_integer()) {
        throw TypeError(std::string("The log limit must be an integer, not ") +
                        jsonKindName(given));
    }
    // No limit means 500. An unsigned value is capped before the cast, so 18446744073709551615
    // becomes INT64_MAX instead of turning into -1; a negative limit is passed on as it is.
    const std::int64_t limit = given.is_null() ? SupportCommandRunner::kDefaultLogLimit
                               : given.is_number_unsigned()
                                   ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                         given.get<std::uint64_t>(), INT64_MAX))
                                   : given.get<std::int64_t>();
    Json lines = Json::array();
    for (const QString& line : supportLogLines(appLog().entries(), limit)) {
        lines.push_back(encodeUtf8String(line));
    }
    Json result = Json::object();
    result["lines"] = std::move(lines);
    return result;
}

Json errorResult(const QString& text) {
    Json result = Json::object();
    result["error"] = encodeUtf8String(text);
    return result;
}

}  // namespace

std::int64_t supportCommandId(const Json& command) {
    const Json& id = jsonValueAt(command, "id");
    // Tested before the signed case because is_number_integer is true for unsigned numbers too,
    // and those may exceed the signed range.
    if (id.is_number_unsigned()) {
        return static_cast<std::int64_t>(
            std::min<std::uint64_t>(id.get<std::uint64_t>(), INT64_MAX));
    }
    if (id.is_number_integer()) {
        return id.get<std::int64_t>();
    }
    if (id.is_number_float()) {
        // 7.0 gives 7, while 7.5 and -3.0 give 0. The bound 9.2e18 lies just under 2^63, which
        // keeps the cast in range.
        const double value = id.get<double>();
        // Only a whole number in range names a command; anything else reads as no id.
        if (std::isfinite(value) && value >= 1 && value < 9.2e18 && std::trunc(value) == value) {
            return static_cast<std::int64_t>(value);
        }
    }
    return 0;
}

SupportCommandRunner::SupportCommandRunner(AppSettingsNotifier& settings, Scheduler& clock)
    : settings_(settings), clock_(clock) {}

QCoro::Task<std::optional<SupportCommandOutcome>> SupportCommandRunner::run(QStringList scopes,
                                                                            Json command) {
    // Nothing below touches the runner: its holder may go away while a command runs.
    const QPointer<AppSettingsNotifier> settings(&settings_);
    // Taken out of the member before the first suspension; the clock itself must outlive the
    // command.
    Scheduler& clock = clock_;

    SupportCommandOutcome outcome;
    outcome.id = supportCommandId(command);
    if (outcome.id <= 0) {
        co_return std::nullopt;
    }
    const Json& type = jsonValueAt(command, "type");
    outcome.type =
        type.is_string() ? decodeUtf8Lossy(type.get_ref<const std::string&>()) : QString();
    const std::optional<QString> scope = supportScopeForCommand(outcome.type);
    if (!scope) {
        outcome.status = kError;
        outcome.result = errorResult(QString::fromLatin1(kBadType));
        co_return outcome;
    }
    if (!scopes.contains(*scope)) {
        outcome.status = kError;
        outcome.result = errorResult(QString::fromLatin1(kScopeNotGranted));
        co_return outcome;
    }

    const Json payload = jsonValueAt(command, "payload");
    QString failure;
    try {
        if (!settings) {
            throw StateError("The settings are no longer available.");
        }
        if (outcome.type == u"get_settings") {
            outcome.result = co_await getSettings(settings);
        } else if (outcome.type == u"set_settings") {
            outcome.result = co_await setSettings(settings, clock, payload, &outcome);
        } else {
            // Reached by every type that has a scope and is not named above, so a new scoped
            // command needs its own branch before this one.
            outcome.result = getLogs(payload);
        }
        // Set only after a helper has returned, so a status other than done below means that
        // something threw.
        outcome.status = kDone;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (outcome.status != kDone) {
        if (failure.isEmpty()) {
            failure = QStringLiteral("unknown error");
        }
        appLog().w(kLogTag, QStringLiteral("command %1 failed: %2").arg(outcome.type, failure));
        outcome.status = kError;
        outcome.result = errorResult(failure);
        outcome.change.reset();
    }
    co_return outcome;
}

}  // namespace orvane
