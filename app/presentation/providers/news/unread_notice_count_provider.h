/*
 * Reduces the unread notice list to its length. A listener sets the count from each new list, and
 * the count property exposes it to the interface.
 */
#pragma once

#include <memory>

#include "app/presentation/providers/news/unread_notices_provider.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

// How many notices are unread: the badge of the bottom navigation.
class UnreadNoticeCountProvider final : public StateHolder<int> {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY changed)
  public:
    explicit UnreadNoticeCountProvider(UnreadNoticesProvider& unread) : StateHolder(0) {
        // The starting 0 is only a placeholder: the immediate call sets the true count, so three
        // notices already unread give 3 at once.
        following_ = unread.listen(
            [this](const auto*, const QList<ProjectNotice>& next) {
                // The list's size type can be wider than the property's int, hence the explicit
                // cast.
                setValue(static_cast<int>(next.size()));
            },
            ListenMode::fireImmediately);
    }

    [[nodiscard]] int count() const { return value(); }

  private:
    ListenerHandle following_;
};

template <>
struct HolderFactory<UnreadNoticeCountProvider> {
    static std::unique_ptr<UnreadNoticeCountProvider> create(AppContainer& container) {
        return std::make_unique<UnreadNoticeCountProvider>(container.get<UnreadNoticesProvider>());
    }
};

}  // namespace orvane
