#pragma once

// Real stores in a private folder with the settings holder over them, in virtual time.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/core/async/spawn.h"
#include "app/core/storage/app_local_storage.h"
#include "app/core/storage/kv_store.h"
#include "app/core/storage/storage_encryption.h"
#include "app/l10n/app_locale.h"
#include "app/presentation/providers/settings/app_settings_notifier.h"
#include "tests/fakes/fake_protected_store.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/app_stores.h"
#include "tests/support/await_task.h"

namespace orvane::test {

using namespace std::chrono_literals;

class SubscriptionsFixture : public testing::Test {
  public:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        setEscapedErrorHandler([this](const std::string& what, const std::string& error) {
            escaped_.push_back(what + ": " + error);
        });
        openStores();
    }

    void TearDown() override {
        settings_.reset();
        closeStores();
        storage_.reset();
        setEscapedErrorHandler(nullptr);
        EXPECT_TRUE(escaped_.empty()) << escaped_.front();
    }

    // Opens the stores of the folder and loads the settings, as a start of the program does.
    void openStores() {
        storage_ = std::make_unique<AppLocalStorage>(storageKeys_, storeHome(),
                                                     dir_.filePath(QStringLiteral("program")));
        awaitTask(storage_->initialize());
        settings_ = std::make_unique<AppSettingsNotifier>(storage_->settingsBox(), protected_);
        awaitTask(settings_->loaded());
    }

    static void closeStores() { test::closeAppStores(); }

    QString storeHome() const { return dir_.filePath(QStringLiteral("Documents")); }

    // Runs the event loop's queued work without moving time.
    static void settle() {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::sendPostedEvents();
        }
    }
    // Moves virtual time on; timers fire at their exact times whatever the step.
    void run(std::chrono::milliseconds span, std::chrono::milliseconds step = 1s) {
        settle();
        for (std::chrono::milliseconds done{0}; done < span; done += step) {
            scheduler_.advance(std::min(step, span - done));
            settle();
        }
    }

    QTemporaryDir dir_;
    FakeProtectedStore storageKeys_;
    FakeProtectedStore protected_;
    FakeScheduler scheduler_;
    std::unique_ptr<AppLocalStorage> storage_;
    std::unique_ptr<AppSettingsNotifier> settings_;
    std::vector<std::string> escaped_;
};

}  // namespace orvane::test
