/*
 * Holds the seen ids with the baseline flag, read from the store at construction. Each change
 * works on a copy, sets it as the value and then writes the whole list.
 */
#include "app/presentation/providers/news/seen_notices_notifier.h"

namespace orvane {

namespace {

SeenNotices stored(const KvStore& store) {
    const std::optional<Json> value = store.get(SeenNoticesNotifier::kKey);
    // An empty list, or a value that is no list, gives no ids but still counts as a baseline.
    return {NoticeIdSet::fromStored(value), value.has_value()};
}

}  // namespace

SeenNoticesNotifier::SeenNoticesNotifier(std::shared_ptr<KvStore> settingsStore)
    : StateHolder(stored(*settingsStore)), store_(std::move(settingsStore)) {}

void SeenNoticesNotifier::ensureBaseline(const QList<std::int64_t>& ids) {
    if (value().baselineTaken) {
        return;
    }
    SeenNotices next{value().ids, true};
    for (const std::int64_t id : ids) {
        next.ids.insert(id);
    }
    // Built before the move below, which may leave next without its ids.
    const Json list = next.ids.toStored();
    setValue(std::move(next));
    store_->put(kKey, list);
}

void SeenNoticesNotifier::markSeen(const QList<std::int64_t>& ids) {
    SeenNotices next = value();
    bool grew = false;
    for (const std::int64_t id : ids) {
        // Calling insert first matters: with grew on the left, every id after the first new one
        // would be skipped.
        grew = next.ids.insert(id) || grew;
    }
    if (!grew) {
        return;
    }
    const Json list = next.ids.toStored();
    setValue(std::move(next));
    store_->put(kKey, list);
}

}  // namespace orvane
