/*
 * Keeps each id twice, in a vector for the order of addition and in a hash set for quick lookup.
 * Insertion and removal change both together, so the two hold the same ids. Reading a stored list
 * goes through insert, which drops repeats; writing walks the vector.
 */
#include "app/presentation/providers/news/notice_id_set.h"

#include <algorithm>

namespace orvane {

namespace {

// An optional sign and decimal digits, within the 64-bit range.
std::optional<std::int64_t> decimalInteger(const QString& text) {
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    // toLongLong also takes surrounding blanks; a decimal integer has none.
    for (const QChar c : text) {
        // The conversion has already refused misplaced signs, so testing single characters is
        // enough here.
        if ((c < u'0' || c > u'9') && c != u'-' && c != u'+') {
            return std::nullopt;
        }
    }
    return value;
}

}  // namespace

NoticeIdSet NoticeIdSet::fromStored(const std::optional<Json>& value) {
    NoticeIdSet set;
    if (!value || !value->is_array()) {
        return set;
    }
    for (const Json& element : *value) {
        // Elements whose text forms are 5, x, 7 and 5 leave the ids 5 and 7.
        if (const auto id = decimalInteger(textForm(element))) {
            set.insert(*id);
        }
    }
    return set;
}

bool NoticeIdSet::insert(std::int64_t id) {
    if (!members_.insert(id).second) {
        return false;
    }
    order_.push_back(id);
    return true;
}

bool NoticeIdSet::remove(std::int64_t id) {
    if (members_.erase(id) == 0) {
        return false;
    }
    // The set held the id, so the search finds it; erasing at end() would be undefined.
    order_.erase(std::find(order_.begin(), order_.end(), id));
    return true;
}

Json NoticeIdSet::toStored() const {
    Json list = Json::array();
    for (const std::int64_t id : order_) {
        list.push_back(id);
    }
    return list;
}

}  // namespace orvane
