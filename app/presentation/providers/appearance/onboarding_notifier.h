#pragma once

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

#include "app/core/async/scheduler.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

// Whether the current terms of service have been accepted: "terms_accepted_version" of the
// "settings" store holds an integer of at least kTermsVersion. Acceptance is the only change;
// nothing returns to not accepted but a store without it at the next start.
class OnboardingNotifier final : public StateHolder<bool> {
    Q_OBJECT
    Q_PROPERTY(bool completed READ completed NOTIFY changed)
  public:
    static constexpr int kTermsVersion = 2;

    // Reads the store once; `clock` gives the time of acceptance. Throws StateError when
    // "settings" is not open.
    explicit OnboardingNotifier(const Scheduler& clock);

    // Writes the terms version, then the local time of acceptance, then announces true. A failed
    // write fails the task and announces nothing.
    QCoro::Task<void> accept();

    [[nodiscard]] bool completed() const { return value(); }

    // For QML: accept.
    Q_INVOKABLE void acceptTerms();

  private:
    const Scheduler& clock_;
};

// The local date and time without a zone, with milliseconds, and microseconds when there are any:
// "2026-01-31T14:05:09.123" or "2026-01-31T14:05:09.123456".
QString localIsoTime(TimePoint time);

template <>
struct HolderFactory<OnboardingNotifier> {
    static std::unique_ptr<OnboardingNotifier> create(AppContainer& container) {
        return std::make_unique<OnboardingNotifier>(container.platform().scheduler);
    }
};

}  // namespace orvane
