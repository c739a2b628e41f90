/*
 * Joins the built-in presets with the stored ones into one list and announces it as the holder's
 * state. Construction, save() and resetToDefault() all end in rebuild(), which reads the store
 * afresh instead of patching the list in place. merge() stands apart from that state and folds the
 * presets it is given into one.
 */
#include "app/presentation/providers/presets/preset_notifier.h"

#include <QSet>

#include <functional>

#include "app/core/log/log_service.h"
#include "app/core/utils/errors.h"
#include "app/presentation/providers/presets/built_in_presets.h"

namespace orvane {

namespace {

// Turns a TypeError into a failed state that builds on `before`; other exceptions pass through to
// the caller of rebuild(). One unreadable entry therefore fails the whole list.
AsyncState<PresetList> built(const std::function<PresetList()>& build,
                             const AsyncState<PresetList>& before) {
    try {
        return AsyncState<PresetList>::withData(build());
    } catch (const TypeError& error) {
        // A damaged entry is the list's error, shown where the list is; resetting that id
        // repairs it.
        appLog().e(QStringLiteral("Presets"), error.text());
        return before.failed(std::current_exception());
    }
}

}  // namespace

PresetNotifier::PresetNotifier(PresetLocalDataSource& dataSource)
    : StateHolder(AsyncState<PresetList>()), dataSource_(dataSource) {
    rebuild();
}

void PresetNotifier::rebuild() {
    setValue(built([this] { return build(); }, value()));
}

PresetList PresetNotifier::build() const {
    PresetList list;
    for (const RoutingPreset& builtIn : builtInPresets()) {
        list.push_back(dataSource_.getOverride(builtIn.id()).value_or(builtIn));
    }
    for (RoutingPreset& stored : dataSource_.getAll()) {
        // A stored version of a built-in preset already took its place in the first loop; without
        // this check it would appear twice.
        if (!isBuiltIn(stored.id())) {
            list.push_back(std::move(stored));
        }
    }
    return list;
}

QCoro::Task<void> PresetNotifier::save(RoutingPreset preset) {
    co_await dataSource_.save(std::move(preset));
    // Reached only when the write succeeded, since a failure leaves the coroutine at the co_await.
    rebuild();
}

QCoro::Task<void> PresetNotifier::resetToDefault(QString id) {
    co_await dataSource_.remove(std::move(id));
    rebuild();
}

bool PresetNotifier::isModified(const QString& id) const {
    return dataSource_.hasOverride(id);
}

bool PresetNotifier::isBuiltIn(const QString& id) {
    return isBuiltInPresetId(id);
}

const PresetList& PresetNotifier::presets() const {
    // Checked first because a failed state can still carry the earlier list. The returned
    // reference points into the state, so do not hold it across a rebuild.
    if (value().hasError()) {
        std::rethrow_exception(value().error());
    }
    return *value().data();
}

RoutingPreset PresetNotifier::merge(const std::vector<RoutingPreset>& presets) {
    if (presets.empty()) {
        return RoutingPreset(QStringLiteral("__empty__"), QString());
    }
    if (presets.size() == 1) {
        return presets.front();
    }
    RoutingPreset::Fields merged;
    merged.id = QStringLiteral("__merged__");
    merged.name = QStringLiteral("Merged");
    merged.globalProxy = false;
    merged.bypassLan = false;
    for (const RoutingPreset& preset : presets) {
        merged.globalProxy = merged.globalProxy || preset.globalProxy();
        merged.bypassLan = merged.bypassLan || preset.bypassLan();
    }
    // Goes through the table of member pointers, so a list added to kRuleLists is merged too.
    // `seen` starts empty for each list: {a, b} and {b, c} give {a, b, c}, while a text present in
    // two different lists stays in both.
    for (const auto& [name, list] : RoutingPreset::kRuleLists) {
        QSet<QString> seen;
        for (const RoutingPreset& preset : presets) {
            for (const QString& entry : preset.fields().*list) {
                if (!seen.contains(entry)) {
                    seen.insert(entry);
                    (merged.*list).append(entry);
                }
            }
        }
    }
    return RoutingPreset(std::move(merged));
}

}  // namespace orvane
