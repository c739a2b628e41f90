#pragma once

// What a remote-support session is made of apart from its network calls: the scopes and the
// command each one allows, the journal entry of a settings change, the form a session is saved in,
// the device label sent with a request, and the log lines a specialist may read.

#include "app/core/log/log_service.h"
#include "app/core/utils/json.h"
#include "app/core/utils/time_point.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane {

namespace support_scopes {
inline const QString settingsRead = QStringLiteral("settings:read");
inline const QString settingsWrite = QStringLiteral("settings:write");
inline const QString logsRead = QStringLiteral("logs:read");
}  // namespace support_scopes

enum class SupportPhase { idle, requesting, pending, active, error };
enum class SupportConnectMode { project, code };

QString supportPhaseName(SupportPhase phase);
QString supportConnectModeName(SupportConnectMode mode);
std::optional<SupportConnectMode> supportConnectModeFromName(QStringView name);

// One settings change made by a specialist, with what it replaced.
struct SupportChange {
    // The moment of the change in microseconds since the Unix epoch, in decimal.
    QString id;
    TimePoint at;
    // Every key of the patch, in its order.
    QStringList keys;
    // The previous value of each patched key that the settings map held; a map.
    Json before = Json::object();

    // {"id", "at" (milliseconds since the epoch, rounded down), "keys", "before"}.
    [[nodiscard]] Json toJson() const;
    // Throws TypeError when a field is missing or of the wrong kind.
    static SupportChange fromJson(const Json& json);

    friend bool operator==(const SupportChange&, const SupportChange&) = default;
};

// The session as the "settings" store keeps it under kSavedSessionKey. The token is not part of
// it: it lives in the protected store under kTokenKey.
struct SavedSupportSession {
    static inline const QString kSavedSessionKey = QStringLiteral("remote_support");
    static inline const QString kTokenKey = QStringLiteral("remote_support_token_v1");

    SupportConnectMode mode = SupportConnectMode::code;
    std::optional<QString> code;
    QStringList scopes;
    std::optional<QString> projectId;
    // Newest first.
    std::vector<SupportChange> changes;
    // The token that earlier versions kept in the map itself under "appToken"; never written.
    std::optional<QString> legacyToken;

    // {"mode", "code", "scopes", "projectId", "changes"}.
    [[nodiscard]] Json toMap() const;
    // Throws TypeError for a value of the wrong kind or a malformed change. Elements of
    // "changes" that are not maps are skipped; an unknown mode means project mode when a
    // project is named, else code mode.
    static SavedSupportSession fromMap(const Json& map);
};

// The scope a command type needs; none for a type the client does not know.
std::optional<QString> supportScopeForCommand(QStringView type);

// The reply's scopes kept only as far as they are among `granted`, in the reply's order; all of
// `granted` when the reply names none. A reply can narrow a grant, never widen it.
QStringList narrowSupportScopes(const std::optional<QStringList>& reply,
                                const QStringList& granted);

// "<platform> · v<version>", the platform being "Windows" or "Linux".
QString supportDeviceLabel(const QString& version);

// "HH:mm:ss L/tag: message" for each entry (local time), oldest first; only the newest `limit`
// when there are more. Throws RangeError for a negative limit.
QStringList supportLogLines(const std::vector<LogEntryPtr>& entries, std::int64_t limit);

}  // namespace orvane
