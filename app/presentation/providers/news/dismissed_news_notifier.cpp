/*
 * Loads two sets of dismissed ids from the store at construction and works from memory afterwards.
 * Each operation edits a copy of one set, then hands it to changeNotices or changeAppNews. Those
 * two replace the state and store the list.
 */
#include "app/presentation/providers/news/dismissed_news_notifier.h"

namespace orvane {

DismissedNewsNotifier::DismissedNewsNotifier(std::shared_ptr<KvStore> settingsStore)
    : StateHolder(DismissedNewsState()), store_(std::move(settingsStore)) {
    // Read here because the base class is built before store_ is set.
    setValue(DismissedNewsState(NoticeIdSet::fromStored(store_->get(kNoticeIdsKey)),
                                NoticeIdSet::fromStored(store_->get(kAppNewsIdsKey))));
}

void DismissedNewsNotifier::changeNotices(NoticeIdSet next) {
    // Taken first, since the next line moves the set away.
    const Json list = next.toStored();
    setValue(value().copyWith(std::move(next)));
    store_->put(kNoticeIdsKey, list);
}

void DismissedNewsNotifier::changeAppNews(NoticeIdSet next) {
    const Json list = next.toStored();
    // The nullopt keeps the notice ids as they are.
    setValue(value().copyWith(std::nullopt, std::move(next)));
    store_->put(kAppNewsIdsKey, list);
}

void DismissedNewsNotifier::dismissNotice(std::int64_t id) {
    NoticeIdSet next = value().noticeIds();
    next.insert(id);
    changeNotices(std::move(next));
}

void DismissedNewsNotifier::restoreNotice(std::int64_t id) {
    NoticeIdSet next = value().noticeIds();
    if (next.remove(id)) {
        changeNotices(std::move(next));
    }
}

void DismissedNewsNotifier::restoreNotices(const QList<std::int64_t>& ids) {
    NoticeIdSet next = value().noticeIds();
    bool shrank = false;
    for (const std::int64_t id : ids) {
        // remove() stands first so that it runs for every id. With 1 and 2 dismissed and ids 1, 2,
        // testing shrank first would leave 2 in the set.
        shrank = next.remove(id) || shrank;
    }
    if (shrank) {
        changeNotices(std::move(next));
    }
}

void DismissedNewsNotifier::dismissAppNews(std::int64_t id) {
    NoticeIdSet next = value().appNewsIds();
    next.insert(id);
    changeAppNews(std::move(next));
}

void DismissedNewsNotifier::dismissAllAppNews(const QList<std::int64_t>& ids) {
    NoticeIdSet next = value().appNewsIds();
    for (const std::int64_t id : ids) {
        next.insert(id);
    }
    // One state change and one write for the whole list, even an empty one.
    changeAppNews(std::move(next));
}

}  // namespace orvane
