/*
 * Decides from the stored terms version whether onboarding is done, and records an acceptance with
 * its local time. The holder turns true after both writes, so a listener told of the acceptance
 * can find both values in the store.
 */
#include "app/presentation/providers/appearance/onboarding_notifier.h"

#include <QDateTime>

#include "app/core/async/spawn.h"
#include "app/core/utils/utf8.h"
#include "app/presentation/providers/appearance/appearance_settings.h"
#include "app/presentation/state/invokable_guard.h"

namespace orvane {

namespace {

bool storedAcceptance() {
    const std::optional<qint64> version =
        appearance_settings::readInteger(appearance_settings::kTermsAcceptedVersion);
    // A missing version counts as 0. With kTermsVersion at 2, a stored 1 asks for acceptance
    // again, while 2 or 3 passes.
    return version.value_or(0) >= OnboardingNotifier::kTermsVersion;
}

}  // namespace

QString localIsoTime(TimePoint time) {
    // floor rounds down also before 1970, so the remainder is never negative: -0.25 s splits into
    // -1 s and 750000 microseconds.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(time - seconds).count();
    const QDateTime local =
        QDateTime::fromSecsSinceEpoch(seconds.time_since_epoch().count(), Qt::LocalTime);
    QString text = local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + u'.' +
                   QStringLiteral("%1").arg(micros / 1000, 3, 10, QLatin1Char('0'));
    // 5009 microseconds give ".005" and then "009"; 5000 give ".005" alone. The zero padding keeps
    // each digit in its place.
    if (micros % 1000 != 0) {
        text += QStringLiteral("%1").arg(micros % 1000, 3, 10, QLatin1Char('0'));
    }
    return text;
}

OnboardingNotifier::OnboardingNotifier(const Scheduler& clock)
    : StateHolder(storedAcceptance()), clock_(clock) {}

QCoro::Task<void> OnboardingNotifier::accept() {
    appearance_settings::write(appearance_settings::kTermsAcceptedVersion, kTermsVersion);
    appearance_settings::write(appearance_settings::kTermsAcceptedAt,
                               encodeUtf8String(localIsoTime(clock_.now())));
    setValue(true);
    co_return;
}

void OnboardingNotifier::acceptTerms() {
    guardInvokable("Onboarding.acceptTerms", [&] { spawn(accept(), "Onboarding.acceptTerms"); });
}

}  // namespace orvane
