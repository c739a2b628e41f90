/*
 * Stands in for the device's authentication with plain fields that a test sets before the call.
 * The queries return their own fields, while both prompts share userPasses and do not look at what
 * the device supports or has enrolled. The fail flag overrides them all.
 */
#pragma once

#include <QStringList>

#include <vector>

#include "app/core/platform/local_auth.h"
#include "app/core/utils/errors.h"

namespace orvane::test {

// Answers as set; can be told to fail every call. Keeps the reasons it was shown.
class FakeLocalAuth final : public LocalAuth {
  public:
    QCoro::Task<bool> isDeviceSupported() override {
        failIfAsked();
        co_return deviceSupported;
    }
    QCoro::Task<bool> canCheckBiometrics() override {
        failIfAsked();
        co_return biometricsCheckable;
    }
    QCoro::Task<std::vector<BiometricType>> enrolledBiometrics() override {
        failIfAsked();
        co_return enrolled;
    }
    QCoro::Task<bool> authenticateBiometric(QString reason) override {
        // Stored before the failure check, so a prompt that throws still leaves its reason behind.
        biometricReasons << reason;
        failIfAsked();
        co_return userPasses;
    }
    QCoro::Task<bool> confirmUser(QString reason) override {
        confirmReasons << reason;
        failIfAsked();
        co_return userPasses;
    }

    // A device with one enrolled fingerprint.
    void withBiometrics() {
        // Leaves userPasses alone: with its default of false, the prompt is still refused until a
        // test sets it.
        deviceSupported = true;
        biometricsCheckable = true;
        enrolled = {BiometricType::fingerprint};
    }

    bool deviceSupported = false;
    bool biometricsCheckable = false;
    std::vector<BiometricType> enrolled;
    bool userPasses = false;
    bool fail = false;
    QStringList biometricReasons;
    QStringList confirmReasons;

  private:
    void failIfAsked() const {
        if (fail) {
            throw PlatformError("LOCAL_AUTH", "Local authentication is not available.");
        }
    }
};

}  // namespace orvane::test
