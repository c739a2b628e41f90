#pragma once

// A news post of the application's maker, as the news service sends it.

#include "app/core/utils/json.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace orvane {

class AppNewsPost {
  public:
    struct Fields {
        std::int64_t id = 0;
        QString title;
        QString body;
        QDateTime createdAt;
        std::optional<QString> version;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    AppNewsPost() = default;
    explicit AppNewsPost(Fields fields) : f_(std::move(fields)) {}

    // Numbers keep their integer part; a missing "createdAt" is the current local time. Throws
    // TypeError when a field holds a value of another kind.
    static AppNewsPost fromJson(const Json& json);

    std::int64_t id() const { return f_.id; }
    const QString& title() const { return f_.title; }
    const QString& body() const { return f_.body; }
    const QDateTime& createdAt() const { return f_.createdAt; }
    // The application version the post is about; trimmed, none when blank.
    const std::optional<QString>& version() const { return f_.version; }

    friend bool operator==(const AppNewsPost&, const AppNewsPost&) = default;

  private:
    Fields f_;
};

}  // namespace orvane
