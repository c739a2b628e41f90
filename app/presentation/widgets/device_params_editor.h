#pragma once

// The device-parameters editor: which stored preset a subscription presents the device with (or
// the application's own data), the mode of the device identifier, and the five header values a
// fetch sends. The parent screen owns what is edited (DeviceParamsForm) and decides when it is
// stored; the editor only changes the form, remembers whether the custom fields are open, and
// stores the presets the user saves by name.
//
// Preset values are the user's device identity: nothing here writes them to the log.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <optional>

#include "app/core/services/device_info_service.h"
#include "app/domain/entities/device_params_preset.h"
#include "app/domain/entities/hwid_privacy_mode.h"
#include "app/l10n/app_strings.h"
#include "app/presentation/widgets/dialog_request.h"

class QQuickItem;

namespace orvane {

class DeviceParamsPresetListProvider;
class DeviceParamsPresetLocalDataSource;
class LocaleNotifier;
class SnackBarHost;

// The picker's value of the default entry (the application's own data).
inline constexpr char kDefaultParamsProfileValue[] = "__default__";

// The trimmed text, or none when nothing is left.
std::optional<QString> trimOrNull(const QString& text);

// What the editor edits, owned by the parent's view model: the mode, the chosen preset (none: the
// default) and the five texts in header order.
class DeviceParamsForm final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString mode READ modeName NOTIFY modeChanged)
    Q_PROPERTY(QString userAgent READ userAgent WRITE setUserAgent NOTIFY textsChanged)
    Q_PROPERTY(QString hwid READ hwid WRITE setHwid NOTIFY textsChanged)
    Q_PROPERTY(QString deviceOs READ deviceOs WRITE setDeviceOs NOTIFY textsChanged)
    Q_PROPERTY(QString osVersion READ osVersion WRITE setOsVersion NOTIFY textsChanged)
    Q_PROPERTY(QString deviceModel READ deviceModel WRITE setDeviceModel NOTIFY textsChanged)
  public:
    struct Texts {
        QString userAgent;
        QString hwid;
        QString deviceOs;
        QString osVersion;
        QString deviceModel;

        friend bool operator==(const Texts&, const Texts&) = default;
    };

    using QObject::QObject;

    [[nodiscard]] HwidPrivacyMode mode() const { return mode_; }
    [[nodiscard]] QString modeName() const { return hwidPrivacyModeName(mode_); }
    void setMode(HwidPrivacyMode mode);

    [[nodiscard]] const std::optional<QString>& presetId() const { return presetId_; }
    void setPresetId(std::optional<QString> id);

    [[nodiscard]] const Texts& texts() const { return texts_; }
    void setTexts(Texts texts);
    // The preset's values; an absent one gives an empty text.
    void setTextsFrom(const DeviceParamsPreset& preset);

    [[nodiscard]] const QString& userAgent() const { return texts_.userAgent; }
    [[nodiscard]] const QString& hwid() const { return texts_.hwid; }
    [[nodiscard]] const QString& deviceOs() const { return texts_.deviceOs; }
    [[nodiscard]] const QString& osVersion() const { return texts_.osVersion; }
    [[nodiscard]] const QString& deviceModel() const { return texts_.deviceModel; }
    void setUserAgent(const QString& text);
    void setHwid(const QString& text);
    void setDeviceOs(const QString& text);
    void setOsVersion(const QString& text);
    void setDeviceModel(const QString& text);

    // Whether any text has something left after trimming.
    [[nodiscard]] bool anyFilled() const;
    // The five texts through trimOrNull: an empty one is none, so copyWith keeps that value.
    [[nodiscard]] DeviceParamsPreset::HeaderChanges trimmed() const;

  signals:
    void modeChanged();
    void presetIdChanged();
    void textsChanged();

  private:
    void setText(QString Texts::*field, const QString& text);

    HwidPrivacyMode mode_ = HwidPrivacyMode::real;
    std::optional<QString> presetId_;
    Texts texts_;
};

// A new preset with a fresh id, the form's trimmed values and its mode.
DeviceParamsPreset newPresetFromForm(const QString& name, const DeviceParamsForm& form);

// The import's step before it fetches a new subscription: the id of the preset to link, or none.
// A chosen preset that is stored is updated in place (an empty text keeps its value); custom
// values without a stored preset make a new one named "Custom <milliseconds since the epoch>";
// otherwise nothing is stored and the chosen id, if any, comes back unchanged. A store failure
// passes on before anything is invalidated.
QCoro::Task<std::optional<QString>> upsertDeviceParamsFromEditor(
    const DeviceParamsForm& form, DeviceParamsPresetLocalDataSource& store,
    DeviceParamsPresetListProvider& presets, std::optional<QString> presetId,
    bool customValuesInUse, TimePoint now);

// The name question of "Save as preset", answered by SavePresetDialog.qml.
class SavePresetRequest final : public DialogRequest {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString nameLabel READ nameLabel CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString saveText READ saveText CONSTANT)
  public:
    explicit SavePresetRequest(AppStrings strings, QObject* parent = nullptr);

    [[nodiscard]] QString title() const { return strings_.savePresetTitle(); }
    [[nodiscard]] QString nameLabel() const { return strings_.presetNameLabel(); }
    [[nodiscard]] QString cancelText() const { return strings_.cancel(); }
    [[nodiscard]] QString saveText() const { return strings_.save(); }

    // The entered name, trimmed.
    Q_INVOKABLE void save(const QString& name);
    Q_INVOKABLE void cancel();

    [[nodiscard]] const std::optional<QString>& answer() const { return answer_; }

  private:
    AppStrings strings_;
    std::optional<QString> answer_;
};

class SubscriptionDeviceParamsEditor final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* form READ formObject CONSTANT)
    Q_PROPERTY(bool compact READ compact CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString note READ note NOTIFY textsChanged)
    Q_PROPERTY(QString presetLabel READ presetLabel NOTIFY textsChanged)
    Q_PROPERTY(QString modeLabel READ modeLabel NOTIFY textsChanged)
    Q_PROPERTY(QString customTitle READ customTitle NOTIFY textsChanged)
    Q_PROPERTY(QString customSubtitle READ customSubtitle NOTIFY textsChanged)
    Q_PROPERTY(QString saveAsPresetText READ saveAsPresetText NOTIFY textsChanged)
    // {value, name}: the default entry, then the stored presets in the store's order.
    Q_PROPERTY(QVariantList presetEntries READ presetEntries NOTIFY presetsChanged)
    // The entry of the form's preset; -1 when its id names no stored preset.
    Q_PROPERTY(int presetIndex READ presetIndex NOTIFY stateChanged)
    Q_PROPERTY(QString presetText READ presetText NOTIFY stateChanged)
    // {mode, label, description, shortLabel, selected} in the order real, random, none.
    Q_PROPERTY(QVariantList modes READ modes NOTIFY stateChanged)
    Q_PROPERTY(QString modeDescription READ modeDescription NOTIFY stateChanged)
    // {key, label, hint}: key is the form's property, in header order.
    Q_PROPERTY(QVariantList fields READ fields NOTIFY textsChanged)
    Q_PROPERTY(bool customShown READ customShown NOTIFY stateChanged)
    Q_PROPERTY(bool fieldsShown READ fieldsShown NOTIFY stateChanged)
  public:
    struct Sources {
        DeviceParamsPresetListProvider& presets;
        DeviceParamsPresetLocalDataSource& store;
        SnackBarHost& snackBars;
        LocaleNotifier& locale;
        // The hints: what a fetch sends for an empty field.
        DeviceInfoService::FetchDefaults defaults;
    };

    SubscriptionDeviceParamsEditor(DeviceParamsForm& form, Sources sources, bool compact,
                                   QObject* parent = nullptr);
    ~SubscriptionDeviceParamsEditor() override;

    [[nodiscard]] QObject* formObject() const { return &form_; }
    [[nodiscard]] bool compact() const { return compact_; }
    [[nodiscard]] QString title() const { return strings().deviceParamsOnFetch(); }
    [[nodiscard]] QString note() const { return strings().deviceParamsSentOnRefresh(); }
    [[nodiscard]] QString presetLabel() const { return strings().paramsProfile(); }
    [[nodiscard]] QString modeLabel() const { return strings().hwidModeLabel(); }
    [[nodiscard]] QString customTitle() const { return strings().customParams(); }
    [[nodiscard]] QString customSubtitle() const { return strings().customParamsSubtitle(); }
    [[nodiscard]] QString saveAsPresetText() const { return strings().saveAsPreset(); }
    [[nodiscard]] QVariantList presetEntries() const;
    [[nodiscard]] int presetIndex() const;
    [[nodiscard]] QString presetText() const;
    [[nodiscard]] QVariantList modes() const;
    [[nodiscard]] QString modeDescription() const;
    [[nodiscard]] QVariantList fields() const;
    [[nodiscard]] bool customShown() const { return customShown_; }
    [[nodiscard]] bool fieldsShown() const { return form_.presetId().has_value() || customShown_; }

    // An entry of the picker by its value: the default clears and hides the fields, a preset
    // opens them and, when it is still listed, loads its values and mode.
    Q_INVOKABLE void pickPreset(const QString& value);
    // A mode by its name; another text changes nothing.
    Q_INVOKABLE void pickMode(const QString& mode);
    Q_INVOKABLE void showCustomFields();
    // Asks for a name over the window of `view`, then stores the preset (storeAsPreset).
    Q_INVOKABLE void saveAsPreset(QQuickItem* view);

    // The second half of "Save as preset": a blank name stores nothing; otherwise a new preset
    // of the form's values is stored, linked in the form and announced.
    QCoro::Task<void> storeAsPreset(QString name);

  signals:
    void textsChanged();
    void presetsChanged();
    void stateChanged();

  private:
    [[nodiscard]] AppStrings strings() const;
    [[nodiscard]] const std::vector<DeviceParamsPreset>* listed() const;
    QCoro::Task<void> askAndStore(QPointer<QQuickItem> view);

    DeviceParamsForm& form_;
    Sources sources_;
    bool compact_;
    bool customShown_;
};

}  // namespace orvane
