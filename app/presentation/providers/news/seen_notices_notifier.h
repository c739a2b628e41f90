#pragma once

// Which project notices the user has seen. The first notice list after an install (or after the
// stored list was lost) is taken as seen all at once, the baseline, so that a new user is not
// greeted with every notice the projects ever posted; only notices that arrive later count as new.

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

#include "app/core/storage/app_local_storage.h"
#include "app/core/storage/kv_store.h"
#include "app/presentation/providers/news/notice_id_set.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

struct SeenNotices {
    NoticeIdSet ids;
    bool baselineTaken = false;

    friend bool operator==(const SeenNotices&, const SeenNotices&) = default;
};

class SeenNoticesNotifier final : public StateHolder<SeenNotices> {
    Q_OBJECT
  public:
    // Under this key of the "settings" store; its mere presence means the baseline was taken.
    static inline const QString kKey = QStringLiteral("seen_notice_ids");

    // Reads the store once. `settingsStore` is the open "settings" store.
    explicit SeenNoticesNotifier(std::shared_ptr<KvStore> settingsStore);

    // The first call only: takes the ids as seen, marks the baseline taken, announces and saves.
    // A failed write reaches the caller after the announcement.
    void ensureBaseline(const QList<std::int64_t>& ids);
    // Adds the ids; announces and saves only when the set grew.
    void markSeen(const QList<std::int64_t>& ids);

  private:
    std::shared_ptr<KvStore> store_;
};

template <>
struct HolderFactory<SeenNoticesNotifier> {
    static std::unique_ptr<SeenNoticesNotifier> create(AppContainer& container) {
        return std::make_unique<SeenNoticesNotifier>(container.platform().storage.settingsBox());
    }
};

}  // namespace orvane
