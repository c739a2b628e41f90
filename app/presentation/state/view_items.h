#pragma once

// Small steps that view models share when they rebuild what their views show.

#include <QString>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

// The entry of `list` whose id() is `id`; none when there is no list (it loads or failed) or no
// such entry.
template <typename List>
std::optional<typename List::value_type> findById(const List* list, const QString& id) {
    if (list == nullptr) {
        return std::nullopt;
    }
    const auto it = std::find_if(list->begin(), list->end(),
                                 [&](const auto& entry) { return entry.id() == id; });
    return it != list->end() ? std::optional<typename List::value_type>(*it) : std::nullopt;
}

// Items that a rebuild dropped: views may still be bound to them until they let go, so the event
// loop deletes them later.
template <typename T>
void deleteWhenViewsLetGo(std::vector<std::unique_ptr<T>>& items) {
    for (auto& item : items) {
        if (item) {
            item.release()->deleteLater();
        }
    }
    items.clear();
}

}  // namespace orvane
