#include "app/core/services/device_info_service.h"

#include "app/core/services/app_version_service.h"
#include "app/core/storage/kv_store.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

namespace orvane {
namespace {

class DeviceInfoServiceTest : public testing::Test {
  protected:
    void SetUp() override {
        AppVersionService::setValuesForTesting(u"1.4.2"_qs, u"77"_qs);
        settings_ = KvStore::open({u"settings"_qs, dir_.path(), nullptr});
        service_ = std::make_unique<DeviceInfoService>(
            settings_, DeviceIdentityPlatform{u"Windows 11 Pro"_qs, u"HOST-PC"_qs});
    }
    void TearDown() override { settings_->close(); }

    std::optional<QString> stored(const QString& key) const {
        const auto value = settings_->get(key);
        return value ? std::optional(QString::fromStdString(value->get<std::string>()))
                     : std::nullopt;
    }

    HeaderList headers(HwidPrivacyMode mode, std::optional<DeviceParamsPreset> preset = {}) {
        return service_->buildSubscriptionHeaders(mode, preset);
    }

    QTemporaryDir dir_;
    std::shared_ptr<KvStore> settings_;
    std::unique_ptr<DeviceInfoService> service_;
};

TEST_F(DeviceInfoServiceTest, HeadersWithoutAPresetFollowTheMode) {
    const QString hwid = service_->getHwid();
    const HeaderList real = {{u"User-Agent"_qs, u"orvane/1.4.2"_qs},
                             {u"x-device-os"_qs, u"Windows"_qs},
                             {u"x-ver-os"_qs, u"Windows 11 Pro"_qs},
                             {u"x-device-model"_qs, u"HOST-PC"_qs},
                             {u"x-hwid"_qs, hwid}};
    EXPECT_EQ(headers(HwidPrivacyMode::real), real);

    // No identifier, but the host name is still sent.
    HeaderList none(real.begin(), real.end() - 1);
    EXPECT_EQ(headers(HwidPrivacyMode::none), none);

    const HeaderList random = headers(HwidPrivacyMode::random);
    ASSERT_EQ(random.size(), 5u);
    EXPECT_EQ(random[3].second, stored(device_info_keys::randomDeviceModel));
    EXPECT_EQ(random[4].second, stored(device_info_keys::randomHwid));
    EXPECT_NE(random[4].second, hwid);
}

TEST_F(DeviceInfoServiceTest, IdentifiersAreMadeOnceAndKeptInTheSettingsStore) {
    EXPECT_FALSE(settings_->containsKey(device_info_keys::hwid));
    const HeaderList first = headers(HwidPrivacyMode::random);
    // Mode random leaves the real identifier alone.
    EXPECT_FALSE(settings_->containsKey(device_info_keys::hwid));
    const QString randomHwid = *stored(device_info_keys::randomHwid);
    const QString model = *stored(device_info_keys::randomDeviceModel);
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{16}$"_qs).match(randomHwid).hasMatch());
    const auto& models = DeviceInfoService::kRandomDeviceModels;
    EXPECT_NE(std::find(models.begin(), models.end(), model.toStdString()), models.end());

    // A new service over the same store (a restart) sends the same values.
    DeviceInfoService again(settings_, {u"x"_qs, u"y"_qs});
    EXPECT_EQ(again.buildSubscriptionHeaders(HwidPrivacyMode::random, {})[4].second, randomHwid);
    EXPECT_EQ(again.randomDeviceModel(), model);

    const QString hwid = service_->getHwid();
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{16}$"_qs).match(hwid).hasMatch());
    EXPECT_EQ(again.resolveHwid(HwidPrivacyMode::real), hwid);
    EXPECT_EQ(again.resolveHwid(HwidPrivacyMode::none), std::nullopt);
}

TEST_F(DeviceInfoServiceTest, EmptyOrWronglyTypedStoredIdentifiersAreMadeAnew) {
    settings_->put(device_info_keys::hwid, Json(""));
    settings_->put(device_info_keys::randomHwid, Json(42));
    settings_->put(device_info_keys::randomDeviceModel, Json("KEPT"));
    const QString hwid = service_->getHwid();
    EXPECT_EQ(hwid.size(), 16);
    EXPECT_EQ(stored(device_info_keys::hwid), hwid);
    EXPECT_EQ(service_->resolveHwid(HwidPrivacyMode::random)->size(), 16);
    EXPECT_EQ(service_->randomDeviceModel(), u"KEPT"_qs);
}

TEST_F(DeviceInfoServiceTest, APresetsValuesAndModeReplaceTheDefaults) {
    const DeviceParamsPreset full({.id = u"p"_qs,
                                   .name = u"P"_qs,
                                   .userAgent = u" Happ/3 "_qs,
                                   .hwid = u"fixed-id"_qs,
                                   .deviceOs = u"Android"_qs,
                                   .osVersion = u"14"_qs,
                                   .deviceModel = u"Pixel"_qs,
                                   .hwidMode = HwidPrivacyMode::none});
    const HeaderList expected = {{u"User-Agent"_qs, u"Happ/3"_qs},
                                 {u"x-device-os"_qs, u"Android"_qs},
                                 {u"x-ver-os"_qs, u"14"_qs},
                                 {u"x-device-model"_qs, u"Pixel"_qs},
                                 {u"x-hwid"_qs, u"fixed-id"_qs}};
    // The preset's hwid is sent even though its mode is none.
    EXPECT_EQ(headers(HwidPrivacyMode::real, full), expected);

    // Blank values fall back; the preset's mode decides model and identifier, not the caller's.
    const DeviceParamsPreset blank({.id = u"p"_qs,
                                    .name = u"P"_qs,
                                    .userAgent = u"  "_qs,
                                    .hwid = u""_qs,
                                    .deviceOs = std::nullopt,
                                    .osVersion = u"\t"_qs,
                                    .deviceModel = u" "_qs,
                                    .hwidMode = HwidPrivacyMode::random});
    const HeaderList fallback = headers(HwidPrivacyMode::none, blank);
    const HeaderList expectedFallback = {
        {u"User-Agent"_qs, u"orvane/1.4.2"_qs},
        {u"x-device-os"_qs, u"Windows"_qs},
        {u"x-ver-os"_qs, u"Windows 11 Pro"_qs},
        {u"x-device-model"_qs, *stored(device_info_keys::randomDeviceModel)},
        {u"x-hwid"_qs, *stored(device_info_keys::randomHwid)}};
    EXPECT_EQ(fallback, expectedFallback);

    const DeviceParamsPreset noneMode({.id = u"p"_qs, .hwidMode = HwidPrivacyMode::none});
    const HeaderList none = headers(HwidPrivacyMode::random, noneMode);
    ASSERT_EQ(none.size(), 4u);
    EXPECT_EQ(none[3].second, u"HOST-PC"_qs);
}

}  // namespace
}  // namespace orvane
