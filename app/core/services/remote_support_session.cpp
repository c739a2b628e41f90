/*
 * Converts a saved support session and its recorded changes to and from JSON, and holds the rules
 * for scopes, labels and log text. SavedSupportSession contains SupportChange values and delegates
 * to their converters, so an exception from one change ends the reading of the whole session.
 * Stored fields of a wrong kind mostly raise a TypeError that names record and key; the session's
 * mode is derived instead. No function keeps state between calls.
 */
#include "app/core/services/remote_support_session.h"

#include "app/core/utils/errors.h"
#include "app/core/utils/utf8.h"
#include "app/domain/entities/stored_map_fields.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>

namespace orvane {

namespace {

constexpr std::string_view kChangePrefix = "Support change: ";
constexpr std::string_view kSessionPrefix = "Support session: ";

// Declared noreturn so that callers can go on to use the value as the wanted kind without a branch
// of their own. The message has the form: Support session: "scopes" must be a list of texts, not …
[[noreturn]] void wrongKind(std::string_view prefix, const char* key, const char* wanted,
                            const Json& value) {
    throw TypeError(std::string(prefix) + "\"" + key + "\" must be " + wanted + ", not " +
                    jsonKindName(value));
}

// A list whose every element is a text; none when absent or null.
std::optional<QStringList> strictTextList(const Json& map, const char* key,
                                          std::string_view prefix) {
    const Json& value = jsonValueAt(map, key);
    if (value.is_null()) {
        return std::nullopt;
    }
    if (!value.is_array()) {
        wrongKind(prefix, key, "a list of texts", value);
    }
    QStringList texts;
    for (const Json& element : value) {
        // Stored lists are held to a stricter rule than a reply's: one element of another kind
        // refuses the whole list, where supportTextList() would drop that element.
        if (!element.is_string()) {
            wrongKind(prefix, key, "a list of texts", value);
        }
        texts.append(decodeUtf8Lossy(element.get_ref<const std::string&>()));
    }
    return texts;
}

Json textArray(const QStringList& texts) {
    Json list = Json::array();
    for (const QString& text : texts) {
        list.push_back(encodeUtf8String(text));
    }
    return list;
}

void appendTwoDigits(QString& out, int value) {
    // Works for 0 to 99, which covers hours, minutes and seconds: 7 gives "07" and 42 gives "42".
    // The range is not checked.
    out.append(QChar(u'0' + value / 10));
    out.append(QChar(u'0' + value % 10));
}

}  // namespace

QString supportPhaseName(SupportPhase phase) {
    switch (phase) {
        case SupportPhase::idle:
            return QStringLiteral("idle");
        case SupportPhase::requesting:
            return QStringLiteral("requesting");
        case SupportPhase::pending:
            return QStringLiteral("pending");
        case SupportPhase::active:
            return QStringLiteral("active");
        case SupportPhase::error:
            return QStringLiteral("error");
    }
    // Reached only by a value outside the enumeration; the answer is then a null string.
    return {};
}

QString supportConnectModeName(SupportConnectMode mode) {
    return mode == SupportConnectMode::project ? QStringLiteral("project") : QStringLiteral("code");
}

// The inverse of supportConnectModeName(). The match is exact, so "Project" gives none and the
// caller has to choose a mode.
std::optional<SupportConnectMode> supportConnectModeFromName(QStringView name) {
    if (name == u"project") {
        return SupportConnectMode::project;
    }
    if (name == u"code") {
        return SupportConnectMode::code;
    }
    return std::nullopt;
}

Json SupportChange::toJson() const {
    Json json = Json::object();
    json["id"] = encodeUtf8String(id);
    // Stored as whole milliseconds since the epoch, so anything finer is lost on a round trip:
    // 1.2345 s comes back as 1.234 s. floor also rounds times before the epoch downwards, not
    // towards zero.
    json["at"] = std::chrono::floor<std::chrono::milliseconds>(at).time_since_epoch().count();
    json["keys"] = textArray(keys);
    json["before"] = before;
    return json;
}

SupportChange SupportChange::fromJson(const Json& json) {
    stored::requireMap(json, "support change");
    SupportChange change;
    const std::optional<QString> id = stored::text(json, "id", kChangePrefix);
    if (!id) {
        throw TypeError(std::string(kChangePrefix) + "\"id\" is missing");
    }
    change.id = *id;
    const std::optional<std::int64_t> at = stored::integer(json, "at", kChangePrefix);
    if (!at) {
        throw TypeError(std::string(kChangePrefix) + "\"at\" is missing");
    }
    change.at = TimePoint(std::chrono::milliseconds(*at));
    // Unlike `id` and `at`, the keys and the earlier values may be absent or null and then read as
    // empty; a wrong kind still throws.
    change.keys = strictTextList(json, "keys", kChangePrefix).value_or(QStringList());
    const Json& before = jsonValueAt(json, "before");
    if (!before.is_null() && !before.is_object()) {
        wrongKind(kChangePrefix, "before", "a map", before);
    }
    change.before = before.is_object() ? before : Json::object();
    return change;
}

Json SavedSupportSession::toMap() const {
    // legacyToken is not written, so a session read from a map with "appToken" loses that token
    // when it is saved again.
    Json map = Json::object();
    map["mode"] = encodeUtf8String(supportConnectModeName(mode));
    map["code"] = stored::textOrNull(code);
    map["scopes"] = textArray(scopes);
    map["projectId"] = stored::textOrNull(projectId);
    Json list = Json::array();
    for (const SupportChange& change : changes) {
        list.push_back(change.toJson());
    }
    map["changes"] = std::move(list);
    return map;
}

SavedSupportSession SavedSupportSession::fromMap(const Json& map) {
    stored::requireMap(map, "support session");
    SavedSupportSession session;
    session.code = stored::text(map, "code", kSessionPrefix);
    session.scopes = strictTextList(map, "scopes", kSessionPrefix).value_or(QStringList());
    session.projectId = stored::text(map, "projectId", kSessionPrefix);
    session.legacyToken = stored::text(map, "appToken", kSessionPrefix);
    const Json& mode = jsonValueAt(map, "mode");
    const std::optional<SupportConnectMode> named =
        mode.is_string()
            ? supportConnectModeFromName(decodeUtf8Lossy(mode.get_ref<const std::string&>()))
            : std::nullopt;
    // A missing or unknown mode is derived from the project: {"projectId": "p1"} reads as
    // `project`, a map without a project as `code`. This is why projectId has to be read before
    // this step.
    session.mode =
        named.value_or(session.projectId ? SupportConnectMode::project : SupportConnectMode::code);
    const Json& changes = jsonValueAt(map, "changes");
    if (!changes.is_null() && !changes.is_array()) {
        wrongKind(kSessionPrefix, "changes", "a list", changes);
    }
    if (changes.is_array()) {
        for (const Json& element : changes) {
            // Elements that are no objects are skipped, but an object with a missing or wrong
            // field throws out of fromJson() and no session is returned.
            if (element.is_object()) {
                session.changes.push_back(SupportChange::fromJson(element));
            }
        }
    }
    return session;
}

std::optional<QString> supportScopeForCommand(QStringView type) {
    if (type == u"get_settings") {
        return support_scopes::settingsRead;
    }
    if (type == u"set_settings") {
        return support_scopes::settingsWrite;
    }
    if (type == u"get_logs") {
        return support_scopes::logsRead;
    }
    // None stands for a type that is not listed above; a new command needs its own entry here to
    // have a scope.
    return std::nullopt;
}

QStringList narrowSupportScopes(const std::optional<QStringList>& reply,
                                const QStringList& granted) {
    // A reply that says nothing about scopes leaves the grant as it was, whereas an empty list
    // takes every scope away.
    if (!reply) {
        return granted;
    }
    QStringList kept;
    for (const QString& scope : *reply) {
        // The result can only shrink the grant. It follows the reply's order and holds each scope
        // once: granted a, b and reply b, c, b gives b.
        if (granted.contains(scope) && !kept.contains(scope)) {
            kept.append(scope);
        }
    }
    return kept;
}

QString supportDeviceLabel(const QString& version) {
#ifdef Q_OS_WIN
    const QString platform = QStringLiteral("Windows");
#else
    const QString platform = QStringLiteral("Linux");
#endif
    // The escape is a middle dot: version "1.2.0" on Windows gives "Windows · v1.2.0".
    return platform + QStringLiteral(" \u00B7 v") + version;
}

QStringList supportLogLines(const std::vector<LogEntryPtr>& entries, std::int64_t limit) {
    if (limit < 0) {
        throw RangeError("The log limit must not be negative.");
    }
    // The negative case has been refused above, since the cast would turn -1 into a huge count. A
    // limit beyond the number of entries takes them all, and 0 takes none.
    const std::size_t count =
        std::min<std::size_t>(entries.size(), static_cast<std::uint64_t>(limit));
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(count));
    // Neighbouring entries mostly share their second; the zone lookup runs once per second.
    std::time_t lastSeconds = -1;
    std::tm local{};
    // Takes the last `count` entries in their given order: of ten entries with a limit of 3, those
    // at 7, 8 and 9. The subtraction cannot wrap, as `count` is at most the size.
    for (std::size_t i = entries.size() - count; i < entries.size(); ++i) {
        // The pointer is followed without a test, so the entries must not be null.
        const LogEntry& entry = *entries[i];
        const std::time_t seconds = std::chrono::system_clock::to_time_t(
            std::chrono::floor<std::chrono::seconds>(entry.time));
        if (seconds != lastSeconds) {
#ifdef _WIN32
            // The two platform calls take their arguments in opposite order. Both fill the
            // caller's own `local`, not a buffer shared with other threads.
            localtime_s(&local, &seconds);
#else
            localtime_r(&seconds, &local);
#endif
            lastSeconds = seconds;
        }
        QString line;
        // The time takes 8 characters, and the space, the slash and the colon with its space take
        // 4 more, which leaves 2 of the 14 for the level. The reserve only saves reallocations; a
        // longer line would still fit.
        line.reserve(14 + entry.tag.size() + entry.message.size());
        appendTwoDigits(line, local.tm_hour);
        line.append(u':');
        appendTwoDigits(line, local.tm_min);
        line.append(u':');
        appendTwoDigits(line, local.tm_sec);
        line.append(u' ');
        line.append(logLevelLetter(entry.level));
        line.append(u'/');
        line.append(entry.tag);
        line.append(u": ");
        line.append(entry.message);
        lines.append(std::move(line));
    }
    return lines;
}

}  // namespace orvane
