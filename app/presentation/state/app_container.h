#pragma once

// The one home of the application's holders. The container is built from the platform's
// interfaces, makes each holder the first time someone asks for it and keeps it for the life of
// the process (of the container); it does nothing else. A test builds the same container with
// fakes.
//
// How a holder is made is told once, beside the holder, by specialising HolderFactory:
//
//     template <>
//     struct HolderFactory<ServersHolder> {
//         static std::unique_ptr<ServersHolder> create(AppContainer& container) {
//             return std::make_unique<ServersHolder>(container.get<ServerRepositoryHolder>(),
//                                                    container.platform().scheduler);
//         }
//     };
//
// The factory takes the holder's dependencies from the container and hands them to its
// constructor; the holder itself never sees the container. A dependency is therefore made before
// the holder that needs it, and the container destroys holders newest first, so a holder never
// outlives what it was given.

#include <QObject>
#include <QPointer>

#include <concepts>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

class QQmlEngine;

namespace orvane {

class AppLocalStorage;
class Clipboard;
class LocalAuth;
class MethodChannel;
class ProtectedStore;
class Scheduler;
class UrlLauncher;

// The platform's interfaces, opened, that holders are built from. Owned by whoever starts the
// application; they outlive the container.
struct PlatformBundle {
    AppLocalStorage& storage;
    ProtectedStore& protectedStore;
    Scheduler& scheduler;
    MethodChannel& channel;
    LocalAuth& localAuth;
    // The desktop's clipboard and link opener; none where nothing copies or opens links (tools,
    // tests of holders).
    Clipboard* clipboard = nullptr;
    UrlLauncher* urlLauncher = nullptr;
};

class AppContainer;

// Specialised for each holder: `static std::unique_ptr<H> create(AppContainer&)`.
template <typename H>
struct HolderFactory;

template <typename H>
concept MadeByContainer = requires(AppContainer& container) {
    { HolderFactory<H>::create(container) } -> std::convertible_to<std::unique_ptr<H>>;
};

class AppContainer {
  public:
    explicit AppContainer(PlatformBundle platform);
    ~AppContainer();
    AppContainer(const AppContainer&) = delete;
    AppContainer& operator=(const AppContainer&) = delete;

    [[nodiscard]] const PlatformBundle& platform() const { return platform_; }

    // The holder of type H, made now if this is the first request. Throws StateError when H
    // needs itself, directly or through its dependencies; whatever its factory throws passes on,
    // and the next request tries again.
    template <MadeByContainer H>
    H& get() {
        const std::type_index key(typeid(H));
        if (void* found = find(key)) {
            return *static_cast<H*>(found);
        }
        const Building building(*this, key);
        std::unique_ptr<H> made = HolderFactory<H>::create(*this);
        H& holder = *made;
        keep(key, Kept(made.release(), [](void* p) { delete static_cast<H*>(p); }));
        return holder;
    }

    // Whether H has been made.
    template <typename H>
    [[nodiscard]] bool has() const {
        return find(std::type_index(typeid(H))) != nullptr;
    }

    // Lets QML singletons of `engine` hand out this container's holders (qml_singletons.h).
    void exposeTo(QQmlEngine& engine);
    // The container exposed to `engine`, or null.
    static AppContainer* exposedTo(const QQmlEngine* engine);

  private:
    using Kept = std::unique_ptr<void, void (*)(void*)>;

    // Marks a type as being made, to catch a holder that needs itself.
    class Building {
      public:
        Building(AppContainer& container, std::type_index key);
        ~Building();
        Building(const Building&) = delete;
        Building& operator=(const Building&) = delete;

      private:
        AppContainer& container_;
    };

    [[nodiscard]] void* find(std::type_index key) const;
    void keep(std::type_index key, Kept holder);

    PlatformBundle platform_;
    // In the order they were made.
    std::vector<std::pair<std::type_index, Kept>> holders_;
    std::vector<std::type_index> building_;
    std::vector<QPointer<QQmlEngine>> engines_;
};

}  // namespace orvane
