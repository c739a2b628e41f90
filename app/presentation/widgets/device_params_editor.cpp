#include "app/presentation/widgets/device_params_editor.h"

#include <QQuickItem>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <utility>

#include "app/core/async/spawn.h"
#include "app/core/utils/text.h"
#include "app/core/utils/uuid.h"
#include "app/data/datasources/device_params_preset_local_datasource.h"
#include "app/l10n/entity_strings.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/providers/subscriptions/device_params_preset_list_provider.h"
#include "app/presentation/widgets/snack_bar_host.h"

namespace orvane {

std::optional<QString> trimOrNull(const QString& text) {
    QString trimmed = trimText(text);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

// --- DeviceParamsForm -------------------------------------------------------------------------

void DeviceParamsForm::setMode(HwidPrivacyMode mode) {
    if (mode_ != mode) {
        mode_ = mode;
        emit modeChanged();
    }
}

void DeviceParamsForm::setPresetId(std::optional<QString> id) {
    if (presetId_ != id) {
        presetId_ = std::move(id);
        emit presetIdChanged();
    }
}

void DeviceParamsForm::setTexts(Texts texts) {
    if (!(texts_ == texts)) {
        texts_ = std::move(texts);
        emit textsChanged();
    }
}

void DeviceParamsForm::setTextsFrom(const DeviceParamsPreset& preset) {
    setTexts({preset.userAgent().value_or(QString()), preset.hwid().value_or(QString()),
              preset.deviceOs().value_or(QString()), preset.osVersion().value_or(QString()),
              preset.deviceModel().value_or(QString())});
}

void DeviceParamsForm::setText(QString Texts::*field, const QString& text) {
    if (texts_.*field != text) {
        texts_.*field = text;
        emit textsChanged();
    }
}

void DeviceParamsForm::setUserAgent(const QString& text) {
    setText(&Texts::userAgent, text);
}
void DeviceParamsForm::setHwid(const QString& text) {
    setText(&Texts::hwid, text);
}
void DeviceParamsForm::setDeviceOs(const QString& text) {
    setText(&Texts::deviceOs, text);
}
void DeviceParamsForm::setOsVersion(const QString& text) {
    setText(&Texts::osVersion, text);
}
void DeviceParamsForm::setDeviceModel(const QString& text) {
    setText(&Texts::deviceModel, text);
}

bool DeviceParamsForm::anyFilled() const {
    const DeviceParamsPreset::HeaderChanges values = trimmed();
    return values.userAgent || values.hwid || values.deviceOs || values.osVersion ||
           values.deviceModel;
}

DeviceParamsPreset::HeaderChanges DeviceParamsForm::trimmed() const {
    return {.userAgent = trimOrNull(texts_.userAgent),
            .deviceOs = trimOrNull(texts_.deviceOs),
            .osVersion = trimOrNull(texts_.osVersion),
            .deviceModel = trimOrNull(texts_.deviceModel),
            .hwid = trimOrNull(texts_.hwid)};
}

DeviceParamsPreset newPresetFromForm(const QString& name, const DeviceParamsForm& form) {
    const DeviceParamsPreset::HeaderChanges values = form.trimmed();
    return DeviceParamsPreset({.id = newUuidV4(),
                               .name = name,
                               .userAgent = values.userAgent,
                               .hwid = values.hwid,
                               .deviceOs = values.deviceOs,
                               .osVersion = values.osVersion,
                               .deviceModel = values.deviceModel,
                               .hwidMode = form.mode()});
}

QCoro::Task<std::optional<QString>> upsertDeviceParamsFromEditor(
    const DeviceParamsForm& form, DeviceParamsPresetLocalDataSource& store,
    DeviceParamsPresetListProvider& presets, std::optional<QString> presetId,
    bool customValuesInUse, TimePoint now) {
    if (!customValuesInUse && !presetId) {
        co_return std::nullopt;
    }
    // Taken before the first wait: the form may change while the store works.
    const DeviceParamsPreset::HeaderChanges values = form.trimmed();
    const HwidPrivacyMode mode = form.mode();
    if (presetId) {
        if (const auto stored = co_await store.findById(*presetId)) {
            co_await store.save(stored->copyWith(values, mode));
            presets.invalidate();
            co_return presetId;
        }
    }
    if (!values.userAgent && !values.hwid && !values.deviceOs && !values.osVersion &&
        !values.deviceModel) {
        co_return presetId;
    }
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    DeviceParamsPreset made({.id = newUuidV4(),
                             .name = QStringLiteral("Custom ") + QString::number(millis),
                             .userAgent = values.userAgent,
                             .hwid = values.hwid,
                             .deviceOs = values.deviceOs,
                             .osVersion = values.osVersion,
                             .deviceModel = values.deviceModel,
                             .hwidMode = mode});
    const QString id = made.id();
    co_await store.save(std::move(made));
    presets.invalidate();
    co_return id;
}

// --- SavePresetRequest ------------------------------------------------------------------------

SavePresetRequest::SavePresetRequest(AppStrings strings, QObject* parent)
    : DialogRequest(parent), strings_(std::move(strings)) {}

void SavePresetRequest::save(const QString& name) {
    if (isAnswered()) {
        return;
    }
    answer_ = trimText(name);
    finish();
}

void SavePresetRequest::cancel() {
    if (isAnswered()) {
        return;
    }
    answer_.reset();
    finish();
}

// --- SubscriptionDeviceParamsEditor -----------------------------------------------------------

namespace {

// The compact pills' own labels.
QString shortModeLabel(HwidPrivacyMode mode, bool russian) {
    switch (mode) {
        case HwidPrivacyMode::real:
            return russian ? QStringLiteral("Реальный") : QStringLiteral("Real");
        case HwidPrivacyMode::random:
            return russian ? QStringLiteral("Случайный") : QStringLiteral("Random");
        case HwidPrivacyMode::none:
            break;
    }
    return russian ? QStringLiteral("Без HWID") : QStringLiteral("No HWID");
}

}  // namespace

SubscriptionDeviceParamsEditor::SubscriptionDeviceParamsEditor(DeviceParamsForm& form,
                                                               Sources sources, bool compact,
                                                               QObject* parent)
    : QObject(parent),
      form_(form),
      sources_(std::move(sources)),
      compact_(compact),
      customShown_(form.presetId().has_value()) {
    connect(&sources_.locale, &HolderBase::changed, this, [this] {
        emit textsChanged();
        emit presetsChanged();
        emit stateChanged();
    });
    connect(&sources_.presets, &HolderBase::changed, this, [this] {
        emit presetsChanged();
        emit stateChanged();
    });
    connect(&form_, &DeviceParamsForm::modeChanged, this,
            &SubscriptionDeviceParamsEditor::stateChanged);
    connect(&form_, &DeviceParamsForm::presetIdChanged, this,
            &SubscriptionDeviceParamsEditor::stateChanged);
}

SubscriptionDeviceParamsEditor::~SubscriptionDeviceParamsEditor() = default;

AppStrings SubscriptionDeviceParamsEditor::strings() const {
    return sources_.locale.strings();
}

const std::vector<DeviceParamsPreset>* SubscriptionDeviceParamsEditor::listed() const {
    return sources_.presets.value().data();
}

QVariantList SubscriptionDeviceParamsEditor::presetEntries() const {
    QVariantList entries{QVariantMap{{QStringLiteral("value"), kDefaultParamsProfileValue},
                                     {QStringLiteral("name"), strings().defaultParamsProfile()}}};
    if (const auto* presets = listed()) {
        for (const DeviceParamsPreset& preset : *presets) {
            entries.append(QVariantMap{{QStringLiteral("value"), preset.id()},
                                       {QStringLiteral("name"), preset.name()}});
        }
    }
    return entries;
}

int SubscriptionDeviceParamsEditor::presetIndex() const {
    const std::optional<QString>& id = form_.presetId();
    if (!id) {
        return 0;
    }
    if (const auto* presets = listed()) {
        for (std::size_t i = 0; i < presets->size(); ++i) {
            if ((*presets)[i].id() == *id) {
                return static_cast<int>(i) + 1;
            }
        }
    }
    // A linked preset that is gone: no entry claims to be it.
    return -1;
}

QString SubscriptionDeviceParamsEditor::presetText() const {
    const int index = presetIndex();
    if (index < 0) {
        return {};
    }
    return presetEntries().at(index).toMap().value(QStringLiteral("name")).toString();
}

QVariantList SubscriptionDeviceParamsEditor::modes() const {
    const AppStrings table = strings();
    QVariantList list;
    for (const HwidPrivacyMode mode : kHwidPrivacyModes) {
        const QString name = hwidPrivacyModeName(mode);
        list.append(QVariantMap{
            {QStringLiteral("mode"), name},
            {QStringLiteral("label"), HwidPrivacyModeStrings::localizedLabel(name, table)},
            {QStringLiteral("description"),
             HwidPrivacyModeStrings::localizedDescription(name, table)},
            {QStringLiteral("shortLabel"), shortModeLabel(mode, table.isRu())},
            {QStringLiteral("selected"), mode == form_.mode()}});
    }
    return list;
}

QString SubscriptionDeviceParamsEditor::modeDescription() const {
    return HwidPrivacyModeStrings::localizedDescription(form_.modeName(), strings());
}

QVariantList SubscriptionDeviceParamsEditor::fields() const {
    const auto field = [](const char* key, const char* label, const QString& hint) {
        return QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)},
                           {QStringLiteral("label"), QString::fromLatin1(label)},
                           {QStringLiteral("hint"), hint}};
    };
    const DeviceInfoService::FetchDefaults& defaults = sources_.defaults;
    return {field("userAgent", "User-Agent", defaults.userAgent),
            field("hwid", "x-hwid", strings().hwidEmptyHint()),
            field("deviceOs", "x-device-os", defaults.deviceOs),
            field("osVersion", "x-ver-os", defaults.osVersion),
            field("deviceModel", "x-device-model", defaults.deviceModel)};
}

void SubscriptionDeviceParamsEditor::pickPreset(const QString& value) {
    if (value.isEmpty()) {
        return;
    }
    if (value == QLatin1String(kDefaultParamsProfileValue)) {
        customShown_ = false;
        form_.setPresetId(std::nullopt);
        form_.setTexts({});
        emit stateChanged();
        return;
    }
    customShown_ = true;
    form_.setPresetId(value);
    if (const auto* presets = listed()) {
        for (const DeviceParamsPreset& preset : *presets) {
            if (preset.id() == value) {
                form_.setTextsFrom(preset);
                form_.setMode(preset.hwidMode());
                break;
            }
        }
    }
    emit stateChanged();
}

void SubscriptionDeviceParamsEditor::pickMode(const QString& mode) {
    if (const auto picked = hwidPrivacyModeFromName(mode)) {
        form_.setMode(*picked);
    }
}

void SubscriptionDeviceParamsEditor::showCustomFields() {
    if (!customShown_) {
        customShown_ = true;
        emit stateChanged();
    }
}

void SubscriptionDeviceParamsEditor::saveAsPreset(QQuickItem* view) {
    spawn(askAndStore(QPointer<QQuickItem>(view)), "save device preset");
}

QCoro::Task<void> SubscriptionDeviceParamsEditor::askAndStore(QPointer<QQuickItem> view) {
    const QPointer<SubscriptionDeviceParamsEditor> self(this);
    const auto request = std::make_unique<SavePresetRequest>(strings());
    const QUrl url(QStringLiteral("qrc:/Orvane/presentation/widgets/SavePresetDialog.qml"));
    if (!co_await runDialog(view.data(), url, *request) || !self || !request->answer()) {
        co_return;
    }
    co_await storeAsPreset(*request->answer());
}

QCoro::Task<void> SubscriptionDeviceParamsEditor::storeAsPreset(QString name) {
    name = trimText(name);
    if (name.isEmpty()) {
        co_return;
    }
    const QPointer<SubscriptionDeviceParamsEditor> self(this);
    DeviceParamsPreset preset = newPresetFromForm(name, form_);
    const QString id = preset.id();
    // The store and the holders belong to the container and outlive this editor.
    DeviceParamsPresetListProvider& presets = sources_.presets;
    co_await sources_.store.save(std::move(preset));
    presets.invalidate();
    if (!self) {
        co_return;
    }
    form_.setPresetId(id);
    sources_.snackBars.showText(strings().presetSaved(name));
}

}  // namespace orvane
