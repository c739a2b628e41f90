#pragma once

// One proxy server as the stores keep it. `remark` carries the whole definition (the share link,
// or an encoded outbound); the other fields are what lists show and sort by.

#include "app/core/utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace orvane {

class ServerProfile {
  public:
    // Every member has an initializer, so a designated initializer may leave any out.
    struct Fields {
        QString id{};
        QString name{};
        QString protocol{};
        QString address{};
        std::int64_t port = 0;
        std::optional<QString> transport{};
        std::optional<QString> remark{};
        // None for a server added by hand.
        std::optional<QString> subscribeUrl{};
        // A refresh numbers a subscription's servers 0, 1, 2 ...; servers added by hand get the
        // time in milliseconds, so they sort after every subscription server.
        std::int64_t sortIndex = 0;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    explicit ServerProfile(Fields fields) : f_(std::move(fields)) {}

    // Absent and null give the defaults ("" id and address, "Unnamed", "unknown", port and sort
    // index 0, no transport, remark or subscription URL). Throws TypeError for a map that is not
    // one or holds a value of another kind.
    static ServerProfile fromMap(const Json& map);
    // The nine keys in declaration order; none is written as null.
    Json toMap() const;

    // A copy that differs only in its sort index (moving a server in a list).
    ServerProfile withSortIndex(std::int64_t sortIndex) const;

    const QString& id() const { return f_.id; }
    const QString& name() const { return f_.name; }
    const QString& protocol() const { return f_.protocol; }
    const QString& address() const { return f_.address; }
    std::int64_t port() const { return f_.port; }
    const std::optional<QString>& transport() const { return f_.transport; }
    const std::optional<QString>& remark() const { return f_.remark; }
    const std::optional<QString>& subscribeUrl() const { return f_.subscribeUrl; }
    std::int64_t sortIndex() const { return f_.sortIndex; }
    const Fields& fields() const& { return f_; }
    Fields fields() && { return std::move(f_); }

    friend bool operator==(const ServerProfile&, const ServerProfile&) = default;

  private:
    Fields f_;
};

// Added by hand rather than read from a subscription: no subscription URL, or an empty one. The
// one rule for every list that sets manual servers apart.
bool isManualServer(const ServerProfile& server);

// The subscription a server belongs to in lists grouped by subscription: its URL, or none for a
// manual server.
std::optional<QString> serverGroupKey(const ServerProfile& server);

}  // namespace orvane
