// The stand-in tray watcher. On the session bus (DBUS_SESSION_BUS_ADDRESS) it owns
// "org.kde.StatusNotifierWatcher" at "/StatusNotifierWatcher", says that a panel shows the
// items, and takes their registrations: each one is written to standard output as
// "registered <bus name>" (a registration by object path is written as "<sender><path>"),
// and is dropped, with "unregistered <bus name>", when its owner leaves the bus. It writes
// "watching" once it owns the name, and ends with 1 when it cannot.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>

#include <cstdio>

namespace {

// The one text does double duty: it is the interface of the signals emitSignal builds and the bus
// name main claims.
const QString kInterface = QStringLiteral("org.kde.StatusNotifierWatcher");

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    // A piped standard output is block buffered, so without the flush a process reading the lines
    // would get them late, perhaps only at exit.
    std::fflush(stdout);
}

// A virtual object gets the calls to its path as raw messages in handleMessage, so no slots or
// properties are declared. m_items and m_owners change together: a new registration adds to both,
// and the departure of an owner clears both.
class Watcher final : public QDBusVirtualObject {
public:
    explicit Watcher(QDBusConnection connection) : m_connection(connection), m_owners(this)
    {
        m_owners.setConnection(m_connection);
        m_owners.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        QObject::connect(&m_owners, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& name) {
            // One owner may hold several items, such as ":1.5/a" and ":1.5/b". Walking from the
            // end lets takeAt remove an entry without shifting one that is still to be looked at.
            for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
                // An item is the bare bus name or the name with a path behind it. The slash in the
                // prefix keeps ":1.5" from also taking ":1.50/Item".
                if (m_items.at(i) == name || m_items.at(i).startsWith(name + QLatin1Char('/'))) {
                    const QString item = m_items.takeAt(i);
                    emitSignal(QStringLiteral("StatusNotifierItemUnregistered"), item);
                    say(QStringLiteral("unregistered ") + item);
                }
            }
            // With its items gone the name needs no watch; a later registration adds it again.
            m_owners.removeWatchedService(name);
        });
    }

    // Only answers introspection. handleMessage does not consult this text, so a member changed
    // there has to be changed here by hand.
    QString introspect(const QString&) const override
    {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierItemUnregistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierHostRegistered\"/>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QVariantList arguments = message.arguments();
        const QString member = message.member();
        // The map is built anew for each call, so a reply carries the items as they stand now. The
        // interface named in the arguments is not compared, and any member but GetAll and a
        // fitting Get, Set included, gets the error.
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            QVariantMap properties{{QStringLiteral("RegisteredStatusNotifierItems"), m_items},
                                   {QStringLiteral("IsStatusNotifierHostRegistered"), true},
                                   {QStringLiteral("ProtocolVersion"), 0}};
            if (member == QLatin1String("GetAll")) {
                connection.send(message.createReply(QVariant::fromValue(properties)));
            } else if (member == QLatin1String("Get") && arguments.size() == 2
                       && properties.contains(arguments.at(1).toString())) {
                // Get has to answer with a D-Bus variant, hence the QDBusVariant around the value;
                // in GetAll's map each value is marshalled as a variant already.
                connection.send(message.createReply(
                    QVariant::fromValue(QDBusVariant(properties.value(arguments.at(1).toString())))));
            } else {
                connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such property")));
            }
            return true;
        }
        if (member == QLatin1String("RegisterStatusNotifierItem") && arguments.size() == 1) {
            const QString service = arguments.at(0).toString();
            // From sender ":1.42", "/Item" gives the owner ":1.42" and the item ":1.42/Item";
            // "org.example.Item" is both owner and item, whoever sends it.
            const QString owner = service.startsWith(QLatin1Char('/')) ? message.service() : service;
            const QString item = service.startsWith(QLatin1Char('/')) ? message.service() + service : service;
            // Asks the bus and waits for its answer; a failed query reads as false. A name without
            // an owner is refused because no departure would ever be reported for it, and its item
            // would stay listed.
            if (owner.isEmpty() || !m_connection.interface()->isServiceRegistered(owner).value()) {
                connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such service")));
                return true;
            }
            connection.send(message.createReply());
            // Registering the same item again is answered as a success but gives no second entry,
            // signal or line.
            if (!m_items.contains(item)) {
                m_items.append(item);
                m_owners.addWatchedService(owner);
                emitSignal(QStringLiteral("StatusNotifierItemRegistered"), item);
                say(QStringLiteral("registered ") + item);
            }
            return true;
        }
        // Hosts are acknowledged but not recorded, since IsStatusNotifierHostRegistered is true
        // from the start.
        if (member == QLatin1String("RegisterStatusNotifierHost")) {
            connection.send(message.createReply());
            return true;
        }
        // False hands the message back to Qt as not handled, which also covers an item
        // registration with the wrong number of arguments.
        return false;
    }

private:
    void emitSignal(const QString& name, const QString& item)
    {
        // The path has to be the one main registers the watcher under, or clients listening on
        // that object miss the signal.
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/StatusNotifierWatcher"), kInterface, name);
        signal << item;
        m_connection.send(signal);
    }

    QDBusConnection m_connection;
    QDBusServiceWatcher m_owners;
    // In order of registration and without duplicates; served as it is under
    // RegisteredStatusNotifierItems.
    QStringList m_items;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "tray-watcher: no session bus\n");
        return 1;
    }
    Watcher watcher(bus);
    // The object goes up before the name is claimed, so a client that reacts to the name appearing
    // already finds it there.
    if (!bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher)
        || !bus.registerService(kInterface)) {
        std::fprintf(stderr, "tray-watcher: the watcher's name is taken\n");
        return 1;
    }
    say(QStringLiteral("watching"));
    return QCoreApplication::exec();
}
