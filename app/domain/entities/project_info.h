#pragma once

// The header of a project whose subscriptions the user holds, as the news service sends it.

#include "app/core/utils/json.h"

#include <QString>

#include <optional>

namespace orvane {

class ProjectInfo {
  public:
    struct Fields {
        QString projectId;
        QString name;
        std::optional<QString> banner;
        std::optional<QString> description;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    ProjectInfo() = default;
    explicit ProjectInfo(Fields fields) : f_(std::move(fields)) {}

    // Throws TypeError when a field, or "support" or "telegram", holds a value of another kind.
    static ProjectInfo fromJson(const Json& json);

    const QString& projectId() const { return f_.projectId; }
    const QString& name() const { return f_.name; }
    // Trimmed; none when blank.
    const std::optional<QString>& banner() const { return f_.banner; }
    const std::optional<QString>& description() const { return f_.description; }

    friend bool operator==(const ProjectInfo&, const ProjectInfo&) = default;

  private:
    Fields f_;
};

}  // namespace orvane
