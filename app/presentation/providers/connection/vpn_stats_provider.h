#pragma once

#include <QString>

#include <coroutine>
#include <memory>

#include "app/domain/entities/vpn_stats.h"
#include "app/domain/repositories/vpn_repository.h"
#include "app/presentation/providers/connection/repository_providers.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/async_value.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

// The tunnel's traffic as the repository streams it: loading until the first snapshot, then the
// newest one (one a second while connected). The stream is read from creation until the holder
// goes.
class VpnStatsProvider final : public StateHolder<AsyncState<VpnStats>> {
    Q_OBJECT
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(qint64 uploadRate READ uploadRate NOTIFY changed)
    Q_PROPERTY(qint64 downloadRate READ downloadRate NOTIFY changed)
  public:
    explicit VpnStatsProvider(VpnRepository& repository);
    ~VpnStatsProvider() override;

    // The newest snapshot, or none before the first.
    [[nodiscard]] const VpnStats* current() const { return value().data(); }

    [[nodiscard]] bool connected() const { return current() != nullptr && current()->connected(); }
    [[nodiscard]] qint64 uploadRate() const {
        return current() != nullptr ? current()->uploadRate() : 0;
    }
    [[nodiscard]] qint64 downloadRate() const {
        return current() != nullptr ? current()->downloadRate() : 0;
    }

  private:
    // A coroutine whose frame this holder destroys when it goes, wherever the stream stands.
    struct Reader {
        struct promise_type {
            Reader get_return_object() {
                return {std::coroutine_handle<promise_type>::from_promise(*this)};
            }
            std::suspend_never initial_suspend() noexcept { return {}; }
            std::suspend_always final_suspend() noexcept { return {}; }
            void return_void() noexcept {}
            void unhandled_exception() noexcept;
        };
        std::coroutine_handle<promise_type> handle;
    };

    static Reader read(VpnStatsProvider* self, QCoro::AsyncGenerator<VpnStats> stream);
    void publish(const VpnStats& stats) { setValue(AsyncState<VpnStats>::withData(stats)); }
    void fail(std::exception_ptr error) { setValue(value().failed(std::move(error))); }

    Reader reader_;
};

template <>
struct HolderFactory<VpnStatsProvider> {
    static std::unique_ptr<VpnStatsProvider> create(AppContainer& container) {
        return std::make_unique<VpnStatsProvider>(container.get<VpnRepository>());
    }
};

}  // namespace orvane
