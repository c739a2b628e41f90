#pragma once

// The project notices and application news posts the user has dismissed. A dismissed root
// notice hides its replies with it. Each change writes only the key of the set it changed.

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "app/core/storage/app_local_storage.h"
#include "app/core/storage/kv_store.h"
#include "app/presentation/providers/news/notice_id_set.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

class DismissedNewsState {
  public:
    DismissedNewsState() = default;
    DismissedNewsState(NoticeIdSet noticeIds, NoticeIdSet appNewsIds)
        : noticeIds_(std::move(noticeIds)), appNewsIds_(std::move(appNewsIds)) {}

    [[nodiscard]] const NoticeIdSet& noticeIds() const { return noticeIds_; }
    [[nodiscard]] const NoticeIdSet& appNewsIds() const { return appNewsIds_; }

    // An absent set keeps the current one.
    [[nodiscard]] DismissedNewsState copyWith(std::optional<NoticeIdSet> noticeIds,
                                              std::optional<NoticeIdSet> appNewsIds = {}) const {
        return {noticeIds ? std::move(*noticeIds) : noticeIds_,
                appNewsIds ? std::move(*appNewsIds) : appNewsIds_};
    }

    friend bool operator==(const DismissedNewsState&, const DismissedNewsState&) = default;

  private:
    NoticeIdSet noticeIds_;
    NoticeIdSet appNewsIds_;
};

class DismissedNewsNotifier final : public StateHolder<DismissedNewsState> {
    Q_OBJECT
  public:
    // Under these keys of the "settings" store.
    static inline const QString kNoticeIdsKey = QStringLiteral("dismissed_notice_ids");
    static inline const QString kAppNewsIdsKey = QStringLiteral("dismissed_app_news_ids");

    // Reads the store once. `settingsStore` is the open "settings" store.
    explicit DismissedNewsNotifier(std::shared_ptr<KvStore> settingsStore);

    // Each operation announces the new state before it writes; a failed write reaches the
    // caller. The dismissals write their list even when the id was there already.
    void dismissNotice(std::int64_t id);
    // Only when the id is dismissed.
    void restoreNotice(std::int64_t id);
    // Only when at least one of the ids was dismissed.
    void restoreNotices(const QList<std::int64_t>& ids);
    void dismissAppNews(std::int64_t id);
    void dismissAllAppNews(const QList<std::int64_t>& ids);

  private:
    void changeNotices(NoticeIdSet next);
    void changeAppNews(NoticeIdSet next);

    std::shared_ptr<KvStore> store_;
};

template <>
struct HolderFactory<DismissedNewsNotifier> {
    static std::unique_ptr<DismissedNewsNotifier> create(AppContainer& container) {
        return std::make_unique<DismissedNewsNotifier>(container.platform().storage.settingsBox());
    }
};

}  // namespace orvane
