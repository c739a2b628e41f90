/*
 * Stores the holders by type, catches a holder that needs itself and links containers to QML
 * engines. For a new holder, get() looks it up with find(), marks its type with a Building while
 * the factory runs, then hands it to keep(). Dependencies are thus appended before their users, an
 * order the destructor relies on.
 */
#include "app/presentation/state/app_container.h"

#include <QQmlEngine>
#include <QVariant>

#include <algorithm>

#include "app/core/utils/errors.h"

namespace orvane {

namespace {
// The engine carries its container as a property, so that two engines (a test's and the
// program's) can each have their own.
constexpr char kContainerProperty[] = "_orvaneAppContainer";
}  // namespace

AppContainer::AppContainer(PlatformBundle platform) : platform_(platform) {}

AppContainer::~AppContainer() {
    for (const QPointer<QQmlEngine>& engine : engines_) {
        // Skips engines already destroyed and those since exposed to another container.
        if (engine && exposedTo(engine) == this) {
            engine->setProperty(kContainerProperty, QVariant());
        }
    }
    // Popping from the back fixes the order: if A needed B, B was kept first and A goes first.
    while (!holders_.empty()) {
        holders_.pop_back();
    }
}

AppContainer::Building::Building(AppContainer& container, std::type_index key)
    : container_(container) {
    if (std::find(container.building_.begin(), container.building_.end(), key) !=
        container.building_.end()) {
        // Thrown before the push, so building_ stays balanced: no destructor runs for this object.
        throw StateError(std::string("A holder needs itself to be made: ") + key.name());
    }
    container.building_.push_back(key);
}

AppContainer::Building::~Building() {
    container_.building_.pop_back();
}

void* AppContainer::find(std::type_index key) const {
    const auto it = std::find_if(holders_.begin(), holders_.end(),
                                 [&](const auto& entry) { return entry.first == key; });
    return it == holders_.end() ? nullptr : it->second.get();
}

void AppContainer::keep(std::type_index key, Kept holder) {
    holders_.emplace_back(key, std::move(holder));
}

void AppContainer::exposeTo(QQmlEngine& engine) {
    engine.setProperty(kContainerProperty, QVariant::fromValue(static_cast<void*>(this)));
    engines_.emplace_back(&engine);
}

AppContainer* AppContainer::exposedTo(const QQmlEngine* engine) {
    if (engine == nullptr) {
        return nullptr;
    }
    return static_cast<AppContainer*>(engine->property(kContainerProperty).value<void*>());
}

}  // namespace orvane
