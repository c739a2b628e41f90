#pragma once

// How QML reaches holders: one declarative singleton per holder that QML reads, each a thin
// wrapper whose create() hands out the container's instance. They are listed together in this
// header, after the helper they share:
//
//     struct ServersHolderSingleton {
//         Q_GADGET
//         QML_FOREIGN(orvane::ServersHolder)
//         QML_NAMED_ELEMENT(Servers)
//         QML_SINGLETON
//       public:
//         static ServersHolder* create(QQmlEngine* qml, QJSEngine* js) {
//             return containerSingleton<ServersHolder>(qml, js);
//         }
//     };
//
// The engine must have been given the container first (AppContainer::exposeTo).

#include <QJSEngine>
#include <QQmlEngine>

#include "app/presentation/state/app_container.h"

namespace orvane {

// The container's holder H for a QML singleton of `qml`. The container keeps owning it (QML
// would otherwise delete a singleton with its engine). Null, which QML reports as an error, when
// no container was exposed to the engine.
template <typename H>
H* containerSingleton(QQmlEngine* qml, QJSEngine* /*js*/) {
    AppContainer* container = AppContainer::exposedTo(qml);
    if (container == nullptr) {
        return nullptr;
    }
    H* holder = &container->get<H>();
    QJSEngine::setObjectOwnership(holder, QJSEngine::CppOwnership);
    return holder;
}

}  // namespace orvane
