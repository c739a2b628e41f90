// A notification area for tests: a StatusNotifierWatcher and host on the session bus that follows
// the icon registered last. It prints one JSON line whenever the icon's tooltip or menu changes:
//
//     {"menu":[{"enabled":true,"label":"Open Orvane"},{"separator":true},...],"tooltip":"Orvane"}
//
// besides {"event":"ready"} once it owns the watcher's name, {"event":"removed"} when the icon
// goes away and {"error":"..."} for a command it cannot carry out. Commands, one a line on stdin:
//     activate        the icon's primary activation (a left click)
//     context         the icon's context activation (a right click)
//     click LABEL     the enabled menu item with that label, chosen from the exported menu
// End of input ends the program.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

namespace {

// These names are fixed by the tray and menu protocols; an icon finds its watcher by exactly this
// service and path.
constexpr char kWatcherService[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";
constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";

// Compact JSON has no line breaks, so one line is one message. The flush is needed because output
// to a pipe is buffered in full, and a reader waiting for the line would not get it.
void printLine(const QJsonObject& line) {
    const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact);
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void printError(const QString& message) {
    printLine({{QStringLiteral("error"), message}});
}

// One visible item of the icon's menu. The id is the item's number on the bus and is sent back
// when it is clicked; the defaults apply where the icon leaves a property out.
struct MenuEntry {
    int id = 0;
    QString label;
    bool enabled = true;
    bool separator = false;
};

// One node of a dbusmenu layout: (id, properties, children as variants of the same shape).
void readLayout(const QDBusArgument& argument, bool topLevel, QList<MenuEntry>& entries) {
    int id = 0;
    QVariantMap properties;
    QVariantList children;
    // The fields must be taken out in this order, and the structure is read to its end even for a
    // node that is then dropped.
    argument.beginStructure();
    argument >> id >> properties >> children;
    argument.endStructure();
    // The root is just a container and adds no entry. Its direct children do, and they return
    // before the loop below, so submenus are not followed.
    if (!topLevel) {
        // A hidden item is left out altogether; an item without the property counts as visible.
        if (!properties.value(QStringLiteral("visible"), true).toBool()) {
            return;
        }
        MenuEntry entry;
        entry.id = id;
        entry.separator =
            properties.value(QStringLiteral("type")).toString() == QLatin1String("separator");
        // Mnemonics are marked with "_" on the bus; a doubled one is a literal underscore.
        QString label = properties.value(QStringLiteral("label")).toString();
        // The doubled underscores are parked as a control character while the single ones are
        // removed, then put back as one. "_Save a__b" becomes "Save a_b"; removing first would
        // lose the literal underscore.
        label.replace(QStringLiteral("__"), QStringLiteral("\x01"));
        label.remove(QLatin1Char('_'));
        label.replace(QStringLiteral("\x01"), QStringLiteral("_"));
        entry.label = label;
        entry.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
        entries.append(entry);
        return;
    }
    for (const QVariant& child : children) {
        // Each child arrives as a variant around the node's structure.
        const QVariant node =
            child.canConvert<QDBusVariant>() ? child.value<QDBusVariant>().variant() : child;
        readLayout(node.value<QDBusArgument>(), false, entries);
    }
}

// Follows one icon at a time. Registration stores its address on the bus, bus signals lead to
// refresh, which reads everything anew, and the icon's departure clears the state. An empty
// service_ means there is no icon, and methods that call the icon rely on that or on entries_
// being empty.
class TrayHost : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  public:
    explicit TrayHost(QDBusConnection bus) : bus_(std::move(bus)) {}

    bool start() {
        // The object is exported before the name is taken, so a program that sees the name appear
        // can call it at once.
        if (!bus_.registerObject(kWatcherPath, this,
                                 QDBusConnection::ExportAllSlots |
                                     QDBusConnection::ExportAllSignals |
                                     QDBusConnection::ExportAllProperties)) {
            return false;
        }
        // This fails when another program already owns the name, as on a desktop with a tray of
        // its own.
        if (!bus_.registerService(kWatcherService)) {
            return false;
        }
        bus_.registerService(QStringLiteral("org.kde.StatusNotifierHost-%1").arg(getpid()));
        connect(&itemWatcher_, &QDBusServiceWatcher::serviceUnregistered, this,
                &TrayHost::itemGone);
        // The watcher has no names to watch until an icon registers.
        itemWatcher_.setConnection(bus_);
        itemWatcher_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        return true;
    }

    [[nodiscard]] QStringList registeredItems() const {
        // Name and path are joined without a separator, as in ":1.7/StatusNotifierItem"; the path
        // brings its own slash.
        return service_.isEmpty() ? QStringList{} : QStringList{service_ + itemPath_};
    }
    // The program is watcher and host in one, so a client that asks before showing an icon gets
    // yes.
    [[nodiscard]] bool hostRegistered() const { return true; }
    [[nodiscard]] int protocolVersion() const { return 0; }

    // Calls to the icon are sent without waiting for an answer, so an error the icon returns is
    // not printed; only errors found here are.
    void command(const QString& line) {
        if (line == QLatin1String("activate") || line == QLatin1String("context")) {
            if (service_.isEmpty()) {
                printError(QStringLiteral("no icon"));
                return;
            }
            const QString method = line == QLatin1String("activate")
                                       ? QStringLiteral("Activate")
                                       : QStringLiteral("ContextMenu");
            QDBusMessage call =
                QDBusMessage::createMethodCall(service_, itemPath_, kItemInterface, method);
            // The screen position of the click, which both methods take as x and y.
            call << 10 << 10;
            bus_.asyncCall(call);
            return;
        }
        if (line.startsWith(QLatin1String("click "))) {
            // Skips the six characters of "click "; the rest, spaces included, is the label, as in
            // "click Quit Orvane".
            click(line.mid(6));
            return;
        }
        printError(QStringLiteral("unknown command: ") + line);
    }

  public slots:
    // Qt fills in the trailing message argument itself; callers on the bus pass just the string.
    void RegisterStatusNotifierItem(const QString& serviceOrPath, const QDBusMessage& message) {
        // The name may be a bus name, or an object path on the caller's own connection.
        if (serviceOrPath.startsWith(QLatin1Char('/'))) {
            // The sender's unique bus name, since a bare path says nothing about whose connection
            // it is on.
            service_ = message.service();
            itemPath_ = serviceOrPath;
        } else {
            service_ = serviceOrPath;
            itemPath_ = QStringLiteral("/StatusNotifierItem");
        }
        // This replaces the earlier name, so the departure of a former icon is no longer reported.
        itemWatcher_.setWatchedServices({service_});
        // Forgetting the path makes refresh connect to the new icon's menu even if its path is the
        // same, and clearing last_ makes its first state print even if it equals the former one.
        menuPath_.clear();
        last_ = {};
        bus_.connect(service_, itemPath_, kItemInterface, QStringLiteral("NewToolTip"), this,
                     SLOT(refresh()));
        emit StatusNotifierItemRegistered(service_ + itemPath_);
        // Refresh waits for answers from the icon's program, which may itself be waiting for the
        // reply to this call. Deferring it to the event loop lets that reply go out first.
        QTimer::singleShot(0, this, &TrayHost::refresh);
    }
    void RegisterStatusNotifierHost(const QString& /*service*/) {}

    // Takes no arguments so that signals with different parameters can share it. It reads tooltip
    // and menu afresh instead of applying what a signal carries.
    void refresh() {
        if (service_.isEmpty()) {
            return;
        }
        // If the property cannot be read the path is empty, and the menu then comes out empty as
        // well.
        const QString menuPath =
            property(kItemInterface, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        // The menu's signals are connected when the path changes, not on every refresh.
        if (menuPath != menuPath_) {
            menuPath_ = menuPath;
            for (const char* signal : {"LayoutUpdated", "ItemsPropertiesUpdated"}) {
                bus_.connect(service_, menuPath_, kMenuInterface, QLatin1String(signal), this,
                             SLOT(refresh()));
            }
        }
        QJsonObject state;
        state[QStringLiteral("tooltip")] = toolTipTitle();
        // Kept beyond this call because click looks its item up here.
        entries_ = menuEntries();
        QJsonArray menu;
        for (const MenuEntry& entry : std::as_const(entries_)) {
            if (entry.separator) {
                menu.append(QJsonObject{{QStringLiteral("separator"), true}});
            } else {
                menu.append(QJsonObject{{QStringLiteral("label"), entry.label},
                                        {QStringLiteral("enabled"), entry.enabled}});
            }
        }
        state[QStringLiteral("menu")] = menu;
        // Several signals can announce one change, and some change nothing that is shown; the
        // comparison keeps repeated states off the output.
        if (state != last_) {
            last_ = state;
            printLine(state);
        }
    }

  signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

  private:
    void itemGone(const QString& service) {
        // A late notice about a former icon must not clear the present one.
        if (service != service_) {
            return;
        }
        // Emitted before the fields are cleared, because the name is built from them.
        emit StatusNotifierItemUnregistered(service_ + itemPath_);
        service_.clear();
        menuPath_.clear();
        entries_.clear();
        last_ = {};
        printLine({{QStringLiteral("event"), QStringLiteral("removed")}});
    }

    // Blocks for up to five seconds and gives an invalid value on an error or timeout. Get wraps
    // its answer in a variant, which is removed here.
    QVariant property(const char* interface, const QString& name) {
        QDBusMessage get = QDBusMessage::createMethodCall(service_, itemPath_, kPropertiesInterface,
                                                          QStringLiteral("Get"));
        get << QLatin1String(interface) << name;
        const QDBusMessage reply = bus_.call(get, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return {};
        }
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    // The tooltip's title: (icon name, icon pixmaps, title, description).
    QString toolTipTitle() {
        const QVariant value = property(kItemInterface, QStringLiteral("ToolTip"));
        // An icon without a readable tooltip gives an empty title.
        if (!value.canConvert<QDBusArgument>()) {
            return {};
        }
        const auto argument = value.value<QDBusArgument>();
        QString iconName;
        QString title;
        QString description;
        argument.beginStructure();
        argument >> iconName;
        // The pixmaps are read and thrown away; the title behind them cannot be reached otherwise.
        argument.beginArray();
        while (!argument.atEnd()) {
            int width = 0;
            int height = 0;
            QByteArray pixels;
            argument.beginStructure();
            argument >> width >> height >> pixels;
            argument.endStructure();
        }
        argument.endArray();
        argument >> title >> description;
        argument.endStructure();
        return title;
    }

    QList<MenuEntry> menuEntries() {
        QList<MenuEntry> entries;
        // Icons without an exported menu may give this placeholder path, where there is nothing to
        // call.
        if (menuPath_.isEmpty() || menuPath_ == QLatin1String("/NO_DBUSMENU")) {
            return entries;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(service_, menuPath_, kMenuInterface,
                                                           QStringLiteral("GetLayout"));
        // Start at the root, item 0, with no limit on depth and no filter on properties.
        call << 0 << -1 << QStringList{};
        const QDBusMessage reply = bus_.call(call, QDBus::Block, 5000);
        // The reply holds a revision number and then the layout, hence at least two arguments.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
            return entries;
        }
        readLayout(reply.arguments().at(1).value<QDBusArgument>(), true, entries);
        return entries;
    }

    // Works on the entries from the latest refresh and takes the first one with the label. If that
    // one is disabled the search ends with an error, even if a later item has the same label.
    void click(const QString& label) {
        for (const MenuEntry& entry : std::as_const(entries_)) {
            if (entry.separator || entry.label != label) {
                continue;
            }
            if (!entry.enabled) {
                printError(QStringLiteral("disabled: ") + label);
                return;
            }
            QDBusMessage event = QDBusMessage::createMethodCall(service_, menuPath_, kMenuInterface,
                                                                QStringLiteral("Event"));
            // The event's data must travel as a variant. The inner wrapper ensures that; a bare
            // number would change the call's signature.
            event << entry.id << QStringLiteral("clicked")
                  << QVariant::fromValue(QDBusVariant(QVariant(0)))
                  << static_cast<uint>(QDateTime::currentSecsSinceEpoch());
            bus_.asyncCall(event);
            return;
        }
        printError(QStringLiteral("no item: ") + label);
    }

    QDBusConnection bus_;
    QDBusServiceWatcher itemWatcher_;
    QString service_;
    QString itemPath_;
    QString menuPath_;
    QList<MenuEntry> entries_;
    QJsonObject last_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "tray_host: no session bus\n");
        return 2;
    }
    TrayHost host(bus);
    // Exit code 2 covers both a missing bus and a name that could not be taken.
    if (!host.start()) {
        std::fprintf(stderr, "tray_host: cannot own %s\n", kWatcherService);
        return 2;
    }
    // Printed after the name is owned, so whoever waits for this line can start its icon at once.
    printLine({{QStringLiteral("event"), QStringLiteral("ready")}});

    // Holds the start of a command whose end has not arrived yet.
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input and a read error both end the program. The notifier is turned off first, as
        // a closed pipe stays readable and would keep firing.
        if (got <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, got);
        qsizetype end = 0;
        // One read can bring several commands or a part of one: "activate\ncon" runs activate and
        // leaves "con" for the next read. Decoding whole lines also keeps a character split
        // between two reads intact.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (!line.isEmpty()) {
                host.command(line);
            }
        }
    });
    return QCoreApplication::exec();
}

#include "tray_host.moc"
