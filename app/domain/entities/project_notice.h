#pragma once

// A project's news item, promotion or incident report, and the threads they form: a root notice
// with the replies that name it in their parentId.

#include "app/core/utils/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace orvane {

class ProjectNotice {
  public:
    struct Fields {
        std::int64_t id = 0;
        QString projectId;
        QString projectName;
        std::optional<std::int64_t> parentId;
        QString type = QStringLiteral("news");
        QString title;
        QString body;
        QString status = QStringLiteral("info");
        std::optional<QString> impact;
        std::optional<QString> image;
        std::optional<QString> promoCode;
        std::optional<QDateTime> promoUntil;
        QDateTime createdAt;
        std::optional<QDateTime> startedAt;
        std::optional<QDateTime> resolvedAt;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    ProjectNotice() = default;
    explicit ProjectNotice(Fields fields) : f_(std::move(fields)) {}

    // Numbers keep their integer part; a missing "createdAt" is the current local time. Throws
    // TypeError when a field holds a value of another kind.
    static ProjectNotice fromJson(const Json& json);

    std::int64_t id() const { return f_.id; }
    const QString& projectId() const { return f_.projectId; }
    const QString& projectName() const { return f_.projectName; }
    // Set on a reply: the id of its root notice.
    const std::optional<std::int64_t>& parentId() const { return f_.parentId; }
    // "news", "promo" or "incident".
    const QString& type() const { return f_.type; }
    const QString& title() const { return f_.title; }
    const QString& body() const { return f_.body; }
    // "info", or for incidents one of "detected", "investigating", "fixing", "monitoring",
    // "update" and "resolved"; an incident is open until it is "resolved".
    const QString& status() const { return f_.status; }
    const std::optional<QString>& impact() const { return f_.impact; }
    const std::optional<QString>& image() const { return f_.image; }
    const std::optional<QString>& promoCode() const { return f_.promoCode; }
    const std::optional<QDateTime>& promoUntil() const { return f_.promoUntil; }
    const QDateTime& createdAt() const { return f_.createdAt; }
    const std::optional<QDateTime>& startedAt() const { return f_.startedAt; }
    const std::optional<QDateTime>& resolvedAt() const { return f_.resolvedAt; }

    friend bool operator==(const ProjectNotice&, const ProjectNotice&) = default;

  private:
    Fields f_;
};

class GroupedProjectNotice {
  public:
    GroupedProjectNotice(ProjectNotice notice, QList<ProjectNotice> replies)
        : notice_(std::move(notice)), replies_(std::move(replies)) {}

    const ProjectNotice& notice() const { return notice_; }
    // Newest first.
    const QList<ProjectNotice>& replies() const { return replies_; }

    friend bool operator==(const GroupedProjectNotice&, const GroupedProjectNotice&) = default;

  private:
    ProjectNotice notice_;
    QList<ProjectNotice> replies_;
};

// One group per root notice (no parentId), newest root first, each with the replies naming its id.
// Replies to a root that is not in the list are dropped.
QList<GroupedProjectNotice> groupProjectNotices(const QList<ProjectNotice>& notices);

}  // namespace orvane
