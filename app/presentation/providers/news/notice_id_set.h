#pragma once

// The sets of notice and news post ids that the news holders keep in the "settings" store: each
// a list of integers in the order the ids were added.

#include <QList>

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "app/core/utils/json.h"

namespace orvane {

class NoticeIdSet {
  public:
    NoticeIdSet() = default;

    // A stored value read leniently: every element is read through its text form as a decimal
    // integer and skipped when it is none; a value that is not a list (or is absent) is the empty
    // set. Later copies of an id are skipped.
    static NoticeIdSet fromStored(const std::optional<Json>& value);

    [[nodiscard]] bool contains(std::int64_t id) const { return members_.contains(id); }
    [[nodiscard]] std::size_t size() const { return order_.size(); }
    [[nodiscard]] bool isEmpty() const { return order_.empty(); }
    // In the order of addition.
    [[nodiscard]] const std::vector<std::int64_t>& ids() const { return order_; }

    // Whether the id was new.
    bool insert(std::int64_t id);
    // Whether the id was there.
    bool remove(std::int64_t id);

    [[nodiscard]] Json toStored() const;

    friend bool operator==(const NoticeIdSet& a, const NoticeIdSet& b) {
        return a.order_ == b.order_;
    }

  private:
    std::vector<std::int64_t> order_;
    std::unordered_set<std::int64_t> members_;
};

}  // namespace orvane
