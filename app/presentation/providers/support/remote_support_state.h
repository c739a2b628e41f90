#pragma once

#include "app/core/services/remote_support_session.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace orvane {

// Where a remote-support session stands, as the support screen shows it.
struct RemoteSupportState {
    SupportPhase phase = SupportPhase::idle;
    SupportConnectMode mode = SupportConnectMode::code;
    // The session code the service issued, for the user to pass on.
    std::optional<QString> code;
    // The scopes in force.
    QStringList scopes;
    bool developerConnected = false;
    // The project named in the request (project mode only).
    std::optional<QString> projectId;
    // The journal of settings changes, newest first.
    std::vector<SupportChange> changes;

    // The fields copyWith may change; an absent one keeps its value.
    struct Changes {
        std::optional<SupportPhase> phase = std::nullopt;
        std::optional<SupportConnectMode> mode = std::nullopt;
        std::optional<std::optional<QString>> code = std::nullopt;
        std::optional<QStringList> scopes = std::nullopt;
        std::optional<bool> developerConnected = std::nullopt;
        std::optional<QString> projectId = std::nullopt;
        std::optional<std::vector<SupportChange>> changes = std::nullopt;
        // Makes projectId none, whatever projectId above says.
        bool clearProjectId = false;
    };

    [[nodiscard]] RemoteSupportState copyWith(Changes changes) const {
        RemoteSupportState next = *this;
        next.phase = changes.phase.value_or(phase);
        next.mode = changes.mode.value_or(mode);
        if (changes.code) {
            next.code = std::move(*changes.code);
        }
        if (changes.scopes) {
            next.scopes = std::move(*changes.scopes);
        }
        next.developerConnected = changes.developerConnected.value_or(developerConnected);
        if (changes.clearProjectId) {
            next.projectId.reset();
        } else if (changes.projectId) {
            next.projectId = std::move(changes.projectId);
        }
        if (changes.changes) {
            next.changes = std::move(*changes.changes);
        }
        return next;
    }

    friend bool operator==(const RemoteSupportState&, const RemoteSupportState&) = default;
};

}  // namespace orvane
