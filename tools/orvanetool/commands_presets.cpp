// `presets list|merge ID…|reset ID --store DIR`: the routing presets as the application's holder
// holds them, over the "custom_presets" store in DIR.

#include <QString>

#include <exception>
#include <memory>
#include <vector>

#include "app/core/storage/kv_store.h"
#include "app/core/storage/storage_encryption.h"
#include "app/core/utils/json.h"
#include "app/core/utils/utf8.h"
#include "app/data/datasources/preset_local_datasource.h"
#include "app/presentation/providers/presets/preset_notifier.h"
#include "tools/orvanetool/command.h"

namespace orvane::tool {
namespace {

QString compact(const Json& value) {
    return QString::fromStdString(toCompactJson(value));
}

// One line per preset: its id and name, whether it is built in and whether the store holds it.
void printList(const PresetNotifier& notifier, ToolIo& io) {
    for (const RoutingPreset& preset : notifier.presets()) {
        Json line = Json::object();
        line["id"] = encodeUtf8String(preset.id());
        line["name"] = encodeUtf8String(preset.name());
        line["builtIn"] = PresetNotifier::isBuiltIn(preset.id());
        line["modified"] = notifier.isModified(preset.id());
        line["globalProxy"] = preset.globalProxy();
        line["ruleCount"] = preset.ruleCount();
        io.out << compact(line) << '\n';
    }
}

// The presets of the list whose ids are given, in the list's order, as one: what a connection
// with those presets active receives.
RoutingPreset mergeOf(const PresetNotifier& notifier, const QStringList& ids) {
    std::vector<RoutingPreset> active;
    for (const RoutingPreset& preset : notifier.presets()) {
        if (ids.contains(preset.id())) {
            active.push_back(preset);
        }
    }
    return PresetNotifier::merge(active);
}

QCoro::Task<int> presetsCommand(QStringList args, ToolIo& io) {
    bool bad = false;
    const QString storeDir = takeOption(args, QStringLiteral("--store"), bad);
    if (bad || storeDir.isEmpty() || args.isEmpty()) {
        co_return kExitUsage;
    }
    const QString action = args.takeFirst();
    if (!((action == u"list" && args.isEmpty()) || (action == u"merge") ||
          (action == u"reset" && args.size() == 1))) {
        co_return kExitUsage;
    }

    std::exception_ptr failure;
    std::shared_ptr<KvStore> store;
    try {
        store = KvStore::open({store_names::customPresets, storeDir, nullptr});
        PresetLocalDataSource dataSource;
        PresetNotifier notifier(dataSource);
        if (action == u"reset") {
            co_await notifier.resetToDefault(args.front());
        }
        if (action == u"merge") {
            io.out << compact(mergeOf(notifier, args).toMap()) << '\n';
        } else {
            printList(notifier, io);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (store) {
        store->close();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return 0;
}

const CommandRegistration presets{
    {"presets", "list|merge ID...|reset ID --store DIR",
     "the routing presets over the stores in DIR: list them (one JSON line each), print the "
     "merge of the given ones in list order, or reset one and list them",
     &presetsCommand}};

}  // namespace
}  // namespace orvane::tool
