/*
 * Shows the app's icon and menu in the desktop panel over D-Bus, with the StatusNotifierItem and
 * dbusmenu interfaces. connect() opens a bus connection of its own, puts two BusNode objects on
 * the tray's thread and then registers with the watcher. The setters write Shared under its lock
 * and send a signal; the panel then asks again, and the nodes answer from Shared without waiting
 * for the window's thread. Clicks go the other way: a node answers the panel first, then queues
 * the event to the tray's thread, where the listeners are told, while a Quit goes through
 * postQuitOrEnd.
 */
#include "platform/status_notifier_tray.h"

#include "platform/quit_guard.h"
#include "platform/system_tray.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMetaObject>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include <unistd.h>

namespace velmor::platform::status_notifier {

// One picture of the icon: width, height and ARGB32 pixels in network byte order.
struct IconPixmap {
    int width = 0;
    int height = 0;
    // Four bytes a pixel with no padding between rows, so a 22 by 22 picture holds 1936 bytes.
    QByteArray bytes;
};
using IconPixmaps = QList<IconPixmap>;

// The item's tooltip: an icon name, pictures, a title and a text.
struct ToolTip {
    QString iconName;
    IconPixmaps pixmaps;
    QString title;
    QString text;
};

// A node of the menu's layout: its id, its properties and its children (each in a variant).
struct MenuNode {
    // 0 stands for the root of the menu, which is no item itself; the items get ids from 1 up.
    int id = 0;
    QVariantMap properties;
    std::vector<MenuNode> children;
};

// The properties of one menu item.
struct MenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;

} // namespace velmor::platform::status_notifier

// These stand outside the namespace because the macro specialises a Qt template. The lists of
// these types need no line of their own, as Qt knows a QList of any declared type.
Q_DECLARE_METATYPE(velmor::platform::status_notifier::IconPixmap)
Q_DECLARE_METATYPE(velmor::platform::status_notifier::ToolTip)
Q_DECLARE_METATYPE(velmor::platform::status_notifier::MenuNode)
Q_DECLARE_METATYPE(velmor::platform::status_notifier::MenuItemProperties)

namespace velmor::platform::status_notifier {

// The order of the fields is the wire format: they give the signature (iiay) that introspect()
// announces. A change here has to be made in the reading operator and in that text too.
QDBusArgument& operator<<(QDBusArgument& argument, const IconPixmap& pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, IconPixmap& pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

// Goes out as (sa(iiay)ss); the pictures in the middle are written by the IconPixmap operator, one
// structure for each.
QDBusArgument& operator<<(QDBusArgument& argument, const ToolTip& tip)
{
    argument.beginStructure();
    argument << tip.iconName << tip.pixmaps << tip.title << tip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ToolTip& tip)
{
    argument.beginStructure();
    argument >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
    argument.endStructure();
    return argument;
}

// Writes (ia{sv}av). A D-Bus signature cannot contain itself, so each child travels inside a
// variant, and marshalling that variant comes back to this operator for the child's own children.
// The array is opened with its element type so that a node without children still writes an empty
// av.
QDBusArgument& operator<<(QDBusArgument& argument, const MenuNode& node)
{
    argument.beginStructure();
    argument << node.id << node.properties;
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const MenuNode& child : node.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

// The menu is only ever sent; its children are read back only as far as the id and the
// properties.
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuNode& node)
{
    argument.beginStructure();
    argument >> node.id >> node.properties;
    argument.beginArray();
    // Each child has to be taken out although it is dropped: extracting is what moves the argument
    // on, and without it atEnd() would not become true.
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemProperties& item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemProperties& item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
// The item's Menu property hands this path to the panel, and connect() registers the menu node at
// it, so both have to use the same constant.
const QString kMenuPath = QStringLiteral("/MenuBar");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// The sizes the icon is offered in; the panel picks the one nearest to its own.
constexpr int kIconSizes[] = {22, 32, 48};

// Runs in the tray's constructor, before any node exists, because QtDBus does not marshal a custom
// type inside a QVariant until it is registered. The once flag lets several trays be made, from
// different threads too.
void registerTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<IconPixmap>();
        qDBusRegisterMetaType<IconPixmaps>();
        qDBusRegisterMetaType<ToolTip>();
        qDBusRegisterMetaType<MenuNode>();
        qDBusRegisterMetaType<MenuItemProperties>();
        qDBusRegisterMetaType<MenuItemPropertiesList>();
    });
}

// Fits the image into a square of `size` without distorting it, so the result may be smaller on
// one side: a 64 by 32 image asked for at 22 becomes 22 by 11, with 968 bytes.
IconPixmap pixmapOf(const QImage& image, int size)
{
    // The conversion comes after the scaling, so that whatever format the scaling hands back, each
    // pixel below is one 32-bit word with alpha in its top byte.
    const QImage scaled = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32);
    IconPixmap pixmap{scaled.width(), scaled.height(), QByteArray()};
    pixmap.bytes.resize(qsizetype(scaled.width()) * scaled.height() * 4);
    char* out = pixmap.bytes.data();
    for (int y = 0; y < scaled.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(scaled.constScanLine(y));
        for (int x = 0; x < scaled.width(); ++x) {
            // Puts alpha first on every machine: the half-transparent red 0x80FF0000 becomes the
            // bytes 80 FF 00 00. A plain copy of the row would come out reversed on a
            // little-endian processor.
            qToBigEndian(line[x], out);
            out += 4;
        }
    }
    return pixmap;
}

// A label as the menu shows it: an underscore there marks the next letter as the item's
// access key, so the label's own underscores are doubled.
QString menuLabel(const QString& label)
{
    // "save_as" is sent as "save__as" and shows as "save_as" again; sent as it stands, it would
    // lose the underscore and make "a" the access key.
    QString shown = label;
    shown.replace(QLatin1Char('_'), QStringLiteral("__"));
    return shown;
}

// Keeps the properties the caller named. An empty list of names means all of them, not none, as
// dbusmenu has it; a name that is not among the properties is passed over.
QVariantMap filtered(QVariantMap properties, const QStringList& names)
{
    if (names.isEmpty())
        return properties;
    for (auto it = properties.begin(); it != properties.end();) {
        if (names.contains(it.key()))
            ++it;
        else
            it = properties.erase(it);
    }
    return properties;
}

// An array of integers in a received message is still a QDBusArgument, to be read out here; a
// value that is a list already is taken as it is. nullopt means the wrong type, whereas an empty
// array gives an empty list, so callers can tell a bad request from one that asks for nothing.
std::optional<QList<int>> intList(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const auto argument = value.value<QDBusArgument>();
        // Checked before the cast, since reading an argument as a type it does not hold gives no
        // usable list.
        if (argument.currentSignature() != QLatin1String("ai"))
            return std::nullopt;
        return qdbus_cast<QList<int>>(argument);
    }
    if (value.metaType() == QMetaType::fromType<QList<int>>())
        return value.value<QList<int>>();
    return std::nullopt;
}

} // namespace

// What the bus thread reads and the window's thread writes.
struct Shared {
    struct Entry {
        int busId = 0;
        engine::plugins::TrayMenuItem item;
    };

    // Guards the icon, the tooltip, the menu, its revision and the bus ids. quitAsked is atomic
    // and is used without it.
    mutable std::mutex lock;
    IconPixmaps icon;
    QString toolTip;
    std::vector<Entry> menu;
    // Goes up with each new menu, under the same lock as the menu itself, so a layout and the
    // revision sent with it belong together.
    uint revision = 1;
    // Menu ids on the bus, by the item's id and its place among the items of that id (the
    // same separator may stand twice), kept across menus so that an id names one item.
    std::map<std::pair<int, int>, int> busIds;
    // Starts at 1 because 0 is the menu's root in the protocol; an item with that id could not be
    // asked for.
    int nextBusId = 1;
    std::atomic<bool> quitAsked{false};

    // Call with the lock held, and keep it as long as the pointer is used: the next setContextMenu
    // clears the vector the pointer leads into. Null when the current menu has no such id.
    [[nodiscard]] const Entry* entry(int busId) const
    {
        const auto found = std::find_if(menu.begin(), menu.end(), [busId](const Entry& e) { return e.busId == busId; });
        return found == menu.end() ? nullptr : &*found;
    }

    // Sends only what differs from the protocol's defaults: a property left out counts as its
    // default, so an enabled item says nothing about being enabled, and a separator needs no more
    // than its type.
    [[nodiscard]] static QVariantMap propertiesOf(const engine::plugins::TrayMenuItem& item)
    {
        QVariantMap properties;
        if (item.kind == engine::plugins::TrayMenuItem::Kind::Separator) {
            properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
            return properties;
        }
        properties.insert(QStringLiteral("label"), menuLabel(item.label));
        if (!item.enabled)
            properties.insert(QStringLiteral("enabled"), false);
        return properties;
    }
};

// One object on the bus (the item or its menu), living on the tray's bus thread.
class BusNode final : public QDBusVirtualObject {
public:
    enum class Kind { Item, Menu };

    // The tray must already be held by a shared_ptr, or weak_from_this() gives an empty pointer
    // and clicks would go nowhere; so connect() makes the nodes, not the tray's constructor. The
    // pointer is weak because the tray owns its nodes, and a strong one would keep both alive for
    // good.
    BusNode(Kind kind, StatusNotifierTray* tray, std::shared_ptr<Shared> shared)
        : m_kind(kind), m_tray(tray->weak_from_this()), m_shared(std::move(shared))
    {
    }

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    [[nodiscard]] QVariantMap itemProperties() const;
    [[nodiscard]] QVariantMap menuProperties() const;
    void handleProperties(const QDBusMessage& message, const QDBusConnection& connection) const;
    bool handleItem(const QDBusMessage& message, const QDBusConnection& connection);
    bool handleMenu(const QDBusMessage& message, const QDBusConnection& connection);
    // What a menu event does, to be run once it is answered (a quit may end the process at
    // once); nullopt when the id names no item, an empty function when it does nothing.
    [[nodiscard]] std::optional<std::function<void()>> eventAction(int busId, const QString& eventId) const;
    void tell(void (engine::plugins::TrayEventListener::*happened)());

    Kind m_kind;
    std::weak_ptr<StatusNotifierTray> m_tray;
    std::shared_ptr<Shared> m_shared;
};

// This text only describes the object to whoever asks. Calls are sorted by handleMessage, so a
// property or method added there has to be written in here by hand, with the same types.
QString BusNode::introspect(const QString&) const
{
    if (m_kind == Kind::Item) {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierItem\">"
            "<property name=\"Category\" type=\"s\" access=\"read\"/>"
            "<property name=\"Id\" type=\"s\" access=\"read\"/>"
            "<property name=\"Title\" type=\"s\" access=\"read\"/>"
            "<property name=\"Status\" type=\"s\" access=\"read\"/>"
            "<property name=\"WindowId\" type=\"i\" access=\"read\"/>"
            "<property name=\"IconThemePath\" type=\"s\" access=\"read\"/>"
            "<property name=\"IconName\" type=\"s\" access=\"read\"/>"
            "<property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
            "<property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>"
            "<property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
            "<property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>"
            "<property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
            "<property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>"
            "<property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>"
            "<property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>"
            "<property name=\"Menu\" type=\"o\" access=\"read\"/>"
            "<method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/><arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
            "<method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/><arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
            "<method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/><arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
            "<method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/><arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>"
            "<signal name=\"NewTitle\"/><signal name=\"NewIcon\"/><signal name=\"NewAttentionIcon\"/>"
            "<signal name=\"NewOverlayIcon\"/><signal name=\"NewToolTip\"/>"
            "<signal name=\"NewStatus\"><arg name=\"status\" type=\"s\"/></signal>"
            "</interface>");
    }
    return QStringLiteral(
        "<interface name=\"com.canonical.dbusmenu\">"
        "<property name=\"Version\" type=\"u\" access=\"read\"/>"
        "<property name=\"TextDirection\" type=\"s\" access=\"read\"/>"
        "<property name=\"Status\" type=\"s\" access=\"read\"/>"
        "<property name=\"IconThemePath\" type=\"as\" access=\"read\"/>"
        "<method name=\"GetLayout\"><arg name=\"parentId\" type=\"i\" direction=\"in\"/>"
        "<arg name=\"recursionDepth\" type=\"i\" direction=\"in\"/><arg name=\"propertyNames\" type=\"as\" direction=\"in\"/>"
        "<arg name=\"revision\" type=\"u\" direction=\"out\"/><arg name=\"layout\" type=\"(ia{sv}av)\" direction=\"out\"/></method>"
        "<method name=\"GetGroupProperties\"><arg name=\"ids\" type=\"ai\" direction=\"in\"/>"
        "<arg name=\"propertyNames\" type=\"as\" direction=\"in\"/><arg name=\"properties\" type=\"a(ia{sv})\" direction=\"out\"/></method>"
        "<method name=\"GetProperty\"><arg name=\"id\" type=\"i\" direction=\"in\"/><arg name=\"name\" type=\"s\" direction=\"in\"/>"
        "<arg name=\"value\" type=\"v\" direction=\"out\"/></method>"
        "<method name=\"Event\"><arg name=\"id\" type=\"i\" direction=\"in\"/><arg name=\"eventId\" type=\"s\" direction=\"in\"/>"
        "<arg name=\"data\" type=\"v\" direction=\"in\"/><arg name=\"timestamp\" type=\"u\" direction=\"in\"/></method>"
        "<method name=\"EventGroup\"><arg name=\"events\" type=\"a(isvu)\" direction=\"in\"/>"
        "<arg name=\"idErrors\" type=\"ai\" direction=\"out\"/></method>"
        "<method name=\"AboutToShow\"><arg name=\"id\" type=\"i\" direction=\"in\"/><arg name=\"needUpdate\" type=\"b\" direction=\"out\"/></method>"
        "<method name=\"AboutToShowGroup\"><arg name=\"ids\" type=\"ai\" direction=\"in\"/>"
        "<arg name=\"updatesNeeded\" type=\"ai\" direction=\"out\"/><arg name=\"idErrors\" type=\"ai\" direction=\"out\"/></method>"
        "<signal name=\"ItemsPropertiesUpdated\"><arg name=\"updatedProps\" type=\"a(ia{sv})\"/><arg name=\"removedProps\" type=\"a(ias)\"/></signal>"
        "<signal name=\"LayoutUpdated\"><arg name=\"revision\" type=\"u\"/><arg name=\"parent\" type=\"i\"/></signal>"
        "<signal name=\"ItemActivationRequested\"><arg name=\"id\" type=\"i\"/><arg name=\"timestamp\" type=\"u\"/></signal>"
        "</interface>");
}

// Builds the whole set anew for each request, under the lock, so that the icon and the tooltip are
// copied while no setter is replacing them.
QVariantMap BusNode::itemProperties() const
{
    const std::lock_guard guard(m_shared->lock);
    const QString name = QCoreApplication::applicationName();
    QVariantMap properties;
    properties.insert(QStringLiteral("Category"), QStringLiteral("ApplicationStatus"));
    properties.insert(QStringLiteral("Id"), name);
    properties.insert(QStringLiteral("Title"), name);
    properties.insert(QStringLiteral("Status"), QStringLiteral("Active"));
    properties.insert(QStringLiteral("WindowId"), 0);
    properties.insert(QStringLiteral("IconThemePath"), QString());
    // Left empty on purpose: a panel prefers a named theme icon, and without a name it takes the
    // pictures from IconPixmap.
    properties.insert(QStringLiteral("IconName"), QString());
    properties.insert(QStringLiteral("IconPixmap"), QVariant::fromValue(m_shared->icon));
    properties.insert(QStringLiteral("OverlayIconName"), QString());
    properties.insert(QStringLiteral("OverlayIconPixmap"), QVariant::fromValue(IconPixmaps()));
    properties.insert(QStringLiteral("AttentionIconName"), QString());
    properties.insert(QStringLiteral("AttentionIconPixmap"), QVariant::fromValue(IconPixmaps()));
    properties.insert(QStringLiteral("AttentionMovieName"), QString());
    // The app's text goes into the title field, the third of the four, and the longer description
    // stays empty.
    properties.insert(QStringLiteral("ToolTip"), QVariant::fromValue(ToolTip{QString(), {}, m_shared->toolTip, QString()}));
    // False tells the panel to send Activate on a left click; with true it would rather open the
    // menu, and the listeners would not hear of the click.
    properties.insert(QStringLiteral("ItemIsMenu"), false);
    properties.insert(QStringLiteral("Menu"), QVariant::fromValue(QDBusObjectPath(kMenuPath)));
    return properties;
}

QVariantMap BusNode::menuProperties() const
{
    QVariantMap properties;
    // Unsigned because the interface declares this property as u; a plain int would go out as i.
    properties.insert(QStringLiteral("Version"), 3u);
    properties.insert(QStringLiteral("TextDirection"), QStringLiteral("ltr"));
    properties.insert(QStringLiteral("Status"), QStringLiteral("normal"));
    properties.insert(QStringLiteral("IconThemePath"), QStringList());
    return properties;
}

// Answers the standard Properties calls for either node. A foreign interface is treated in two
// ways: GetAll returns an empty map for it, Get returns an error.
void BusNode::handleProperties(const QDBusMessage& message, const QDBusConnection& connection) const
{
    const QVariantList arguments = message.arguments();
    const QString ownInterface = m_kind == Kind::Item ? kItemInterface : kMenuInterface;
    if (arguments.isEmpty() || arguments.at(0).metaType() != QMetaType::fromType<QString>()) {
        connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("an interface name is needed")));
        return;
    }
    const QString interface = arguments.at(0).toString();
    const QVariantMap all = m_kind == Kind::Item ? itemProperties() : menuProperties();
    if (message.member() == QLatin1String("GetAll")) {
        connection.send(message.createReply(QVariant::fromValue(interface == ownInterface ? all : QVariantMap())));
        return;
    }
    if (message.member() == QLatin1String("Get") && arguments.size() == 2) {
        const QString name = arguments.at(1).toString();
        if (interface != ownInterface || !all.contains(name)) {
            connection.send(message.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("no property ") + name));
            return;
        }
        // The value is wrapped in a QDBusVariant because Get has to return the type v; bare, a
        // string would arrive as s and not match what the caller expects.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(all.value(name)))));
        return;
    }
    if (message.member() == QLatin1String("Set")) {
        connection.send(message.createErrorReply(QDBusError::PropertyReadOnly, QStringLiteral("the properties are read-only")));
        return;
    }
    connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
}

// Returning false means that nothing was sent and leaves the call to QtDBus, so a handler that
// returns true must have replied itself. Property calls are taken out first because their
// interface is not the node's own and the handlers would turn them down.
bool BusNode::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    if (message.interface() == kPropertiesInterface) {
        handleProperties(message, connection);
        return true;
    }
    return m_kind == Kind::Item ? handleItem(message, connection) : handleMenu(message, connection);
}

// A D-Bus call may leave out its interface, so an empty one is accepted. The screen position that
// comes with a click is not used.
bool BusNode::handleItem(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (!message.interface().isEmpty() && message.interface() != kItemInterface)
        return false;
    const QString member = message.member();
    if (member == QLatin1String("Activate"))
        tell(&engine::plugins::TrayEventListener::onTrayIconMouseDown);
    else if (member == QLatin1String("ContextMenu"))
        tell(&engine::plugins::TrayEventListener::onTrayIconRightMouseDown);
    else if (member != QLatin1String("SecondaryActivate") && member != QLatin1String("Scroll"))
        return false;
    // SecondaryActivate and Scroll get this empty reply too, though nothing happens on them, so
    // the panel sees no error. tell() only queues the event, so the reply does not wait for the
    // listeners.
    connection.send(message.createReply());
    return true;
}


namespace {

// Waits until what this connection sent before reaches the bus: a call to the bus itself is
// answered only after the messages ahead of it on the connection. A click whose action ends
// the process (Quit) would otherwise take its queued reply with it, and the panel would be
// told the item went away without answering.
void replyDelivered(const QDBusConnection& connection)
{
    // The call holds the bus thread for 1000 milliseconds at most, and its result is dropped: a
    // bus that does not answer delays the action but does not stop it.
    const QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                             QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    (void)connection.call(ping, QDBus::Block, 1000);
}

} // namespace

// Serves the dbusmenu calls. The menu is one flat level: the root 0 has all items as its children,
// and an item has none. With Open, a separator and Quit as the ids 1, 2 and 3, a layout asked for
// at 0 has three children, and one asked for at 3 is Quit alone.
bool BusNode::handleMenu(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (!message.interface().isEmpty() && message.interface() != kMenuInterface)
        return false;
    const QString member = message.member();
    const QVariantList arguments = message.arguments();
    // Returns true, for "answered", so that a branch can send the error and leave in one
    // statement.
    const auto invalid = [&] {
        connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("wrong arguments for ") + member));
        return true;
    };
    // The type is compared exactly because toInt() makes 0 of a value it cannot convert, and 0
    // would pass for the menu's root.
    const auto isInt = [](const QVariant& value) { return value.metaType() == QMetaType::fromType<int>(); };

    if (member == QLatin1String("GetLayout")) {
        if (arguments.size() != 3 || !isInt(arguments.at(0)) || !isInt(arguments.at(1)))
            return invalid();
        const int parent = arguments.at(0).toInt();
        const int depth = arguments.at(1).toInt();
        const QStringList names = arguments.at(2).toStringList();
        // Held until the reply is made, so that the layout and its revision come from the same
        // menu.
        const std::lock_guard guard(m_shared->lock);
        MenuNode node;
        if (parent == 0) {
            node.properties = filtered({{QStringLiteral("children-display"), QStringLiteral("submenu")}}, names);
            // A depth of 0 asks for the node without children. Any other value, -1 for "no limit"
            // included, gives the same answer here, as there is nothing below the first level.
            if (depth != 0) {
                for (const Shared::Entry& entry : m_shared->menu)
                    node.children.push_back({entry.busId, filtered(Shared::propertiesOf(entry.item), names), {}});
            }
        } else if (const Shared::Entry* entry = m_shared->entry(parent)) {
            node = {entry->busId, filtered(Shared::propertiesOf(entry->item), names), {}};
        } else {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no menu item %1").arg(parent)));
            return true;
        }
        connection.send(message.createReply({QVariant::fromValue(m_shared->revision), QVariant::fromValue(node)}));
        return true;
    }
    if (member == QLatin1String("GetGroupProperties")) {
        const std::optional<QList<int>> ids = arguments.size() == 2 ? intList(arguments.at(0)) : std::nullopt;
        if (!ids)
            return invalid();
        const QStringList names = arguments.at(1).toStringList();
        const std::lock_guard guard(m_shared->lock);
        MenuItemPropertiesList list;
        // Ids that the menu does not have are left out, so the answer can be shorter than the
        // request; a panel may still ask for items of the menu before.
        for (const int id : *ids) {
            if (const Shared::Entry* entry = m_shared->entry(id))
                list.append({id, filtered(Shared::propertiesOf(entry->item), names)});
        }
        connection.send(message.createReply(QVariant::fromValue(list)));
        return true;
    }
    if (member == QLatin1String("GetProperty")) {
        if (arguments.size() != 2 || !isInt(arguments.at(0)))
            return invalid();
        const std::lock_guard guard(m_shared->lock);
        const Shared::Entry* entry = m_shared->entry(arguments.at(0).toInt());
        // An unknown id gives an empty map, so that it ends in the same error below as an unknown
        // property.
        const QVariantMap properties = entry ? Shared::propertiesOf(entry->item) : QVariantMap();
        const QString name = arguments.at(1).toString();
        if (!properties.contains(name)) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such property")));
            return true;
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(properties.value(name)))));
        return true;
    }
    if (member == QLatin1String("Event")) {
        if (arguments.size() != 4 || !isInt(arguments.at(0)))
            return invalid();
        // Worked out before the reply, because the reply depends on it: an error for an unknown
        // id, an empty answer otherwise. It is run only after the reply.
        const auto action = eventAction(arguments.at(0).toInt(), arguments.at(1).toString());
        if (!action) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such menu item")));
            return true;
        }
        connection.send(message.createReply());
        // Most often the event is a hover or an opening and the function is empty; then the wait
        // for the bus is saved.
        if (*action) {
            replyDelivered(connection);
            (*action)();
        }
        return true;
    }
    if (member == QLatin1String("EventGroup")) {
        if (arguments.size() != 1 || arguments.at(0).metaType() != QMetaType::fromType<QDBusArgument>())
            return invalid();
        // Must stay const: that selects the overloads of beginArray and beginStructure that read,
        // while the others write. The signature is checked next, as the loop below takes the four
        // fields in exactly this order.
        const auto events = arguments.at(0).value<QDBusArgument>();
        if (events.currentSignature() != QLatin1String("a(isvu)"))
            return invalid();
        QList<int> errors;
        // Collected first and run after the one reply for the whole group, in the order the events
        // came. Run inside the loop, a Quit could end the process before the panel was answered.
        std::vector<std::function<void()>> actions;
        events.beginArray();
        while (!events.atEnd()) {
            int id = 0;
            QString eventId;
            QDBusVariant data;
            uint timestamp = 0;
            events.beginStructure();
            events >> id >> eventId >> data >> timestamp;
            events.endStructure();
            // Two different tests: the optional is empty for an unknown id, which is reported
            // back, and the function inside it is empty for an event that needs nothing done,
            // which is not an error.
            if (auto action = eventAction(id, eventId); !action)
                errors.append(id);
            else if (*action)
                actions.push_back(std::move(*action));
        }
        events.endArray();
        connection.send(message.createReply(QVariant::fromValue(errors)));
        if (!actions.empty())
            replyDelivered(connection);
        for (const auto& action : actions)
            action();
        return true;
    }
    if (member == QLatin1String("AboutToShow")) {
        // The panel need not fetch the layout before showing the menu, since setContextMenu
        // announces each change when it is made.
        connection.send(message.createReply(false));
        return true;
    }
    if (member == QLatin1String("AboutToShowGroup")) {
        connection.send(message.createReply({QVariant::fromValue(QList<int>()), QVariant::fromValue(QList<int>())}));
        return true;
    }
    return false;
}

// Decides under the lock and acts outside it. An unknown id gives nullopt; the root, a separator,
// a disabled item and any event but "clicked" give an empty function; a click on an enabled normal
// item gives one that passes it on.
std::optional<std::function<void()>> BusNode::eventAction(int busId, const QString& eventId) const
{
    std::optional<engine::plugins::TrayMenuItem> item;
    {
        const std::lock_guard guard(m_shared->lock);
        if (busId == 0)
            return std::function<void()>();
        const Shared::Entry* entry = m_shared->entry(busId);
        if (!entry)
            return std::nullopt;
        // A copy, because the pointer is good only while the lock is held, and the lock ends with
        // this block.
        item = entry->item;
    }
    if (eventId != QLatin1String("clicked") || item->kind != engine::plugins::TrayMenuItem::Kind::Normal
        || !item->enabled)
        return std::function<void()>();
    // The listeners know the app's own id, not the one used on the bus, so this is the one
    // reported.
    const int id = item->id;
    const std::weak_ptr<StatusNotifierTray> weak = m_tray;
    const auto click = [weak, id] {
        if (const auto tray = weak.lock())
            tray->reportClick(id);
    };
    // The flag is set when the action is built, not when it runs, so of two Quit clicks in one
    // EventGroup the first gets the action and the second an empty function, which still counts as
    // answered. The click goes to postQuitOrEnd rather than into the tray's queue as below.
    if (item->role == engine::plugins::TrayMenuItem::Role::Quit) {
        // Once: the quit is under way, and further choices of Quit add nothing to it.
        if (m_shared->quitAsked.exchange(true))
            return std::function<void()>();
        return std::function<void()>([click] { postQuitOrEnd(click, "the tray's Quit"); });
    }
    // This runs on the bus thread, so the click is queued to the tray's thread, where the
    // listeners are called.
    return std::function<void()>([weak, click] {
        if (const auto tray = weak.lock())
            QMetaObject::invokeMethod(tray.get(), click, Qt::QueuedConnection);
    });
}

// Queues one listener call to the tray's thread. The weak pointer is locked again when the call
// runs, which keeps the tray alive until its listeners have been told; if it is gone by then,
// nothing happens.
void BusNode::tell(void (engine::plugins::TrayEventListener::*happened)())
{
    const std::weak_ptr<StatusNotifierTray> weak = m_tray;
    if (const auto tray = m_tray.lock()) {
        QMetaObject::invokeMethod(
            tray.get(),
            [weak, happened] {
                if (const auto alive = weak.lock())
                    alive->tellListeners(happened);
            },
            Qt::QueuedConnection);
    }
}

} // namespace velmor::platform::status_notifier

namespace velmor::platform {

using status_notifier::BusNode;
using status_notifier::Shared;

// The address from the environment comes first; without one, the usual socket in the runtime
// folder is tried: /run/user/1000 gives unix:path=/run/user/1000/bus. An empty answer makes
// connect() return null.
QString StatusNotifierTray::sessionBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(QLatin1Char('/'))) {
        // What exists there but is neither a file nor a folder is taken for the socket.
        const QString socket = runtime + QStringLiteral("/bus");
        if (QFileInfo(socket).exists() && !QFileInfo(socket).isFile() && !QFileInfo(socket).isDir())
            return QStringLiteral("unix:path=") + socket;
    }
    return {};
}

// Null when there is no address or bus, no watcher is running, or the service name or one of the
// objects cannot be registered; the caller then has no tray of this kind.
std::shared_ptr<StatusNotifierTray> StatusNotifierTray::connect(const QString& address)
{
    if (address.isEmpty())
        return nullptr;
    static std::atomic<int> count{0};
    // Keeps the names apart when a process makes more than one tray: the first in process 4242
    // uses the connection velmor-tray-1 and the service org.kde.StatusNotifierItem-4242-1.
    const int number = ++count;
    const QString connectionName = QStringLiteral("velmor-tray-%1").arg(number);
    QDBusConnection connection = QDBusConnection::connectToBus(address, connectionName);
    // Closes the connection by its name, since up to here there is no tray whose destructor would
    // do it.
    const auto giveUp = [&] {
        QDBusConnection::disconnectFromBus(connectionName);
        return nullptr;
    };
    if (!connection.isConnected() || !connection.interface())
        return giveUp();
    if (!connection.interface()->isServiceRegistered(status_notifier::kWatcherService).value())
        return giveUp();
    const QString serviceName = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(number);
    if (!connection.registerService(serviceName))
        return giveUp();
    // Shown until the watcher says that no panel shows its items: a watcher slow to answer
    // holds up nothing.
    std::shared_ptr<StatusNotifierTray> tray(new StatusNotifierTray(connection, connectionName, serviceName, true));
    // Made without a parent, as a QObject that has one cannot be moved to another thread.
    tray->m_item = std::make_unique<BusNode>(BusNode::Kind::Item, tray.get(), tray->m_shared);
    tray->m_menu = std::make_unique<BusNode>(BusNode::Kind::Menu, tray.get(), tray->m_shared);
    tray->m_item->moveToThread(&tray->m_thread);
    tray->m_menu->moveToThread(&tray->m_thread);
    tray->m_thread.start();
    // No giveUp() from here on: dropping the tray runs its destructor, which takes back the
    // registrations, ends the thread and disconnects.
    if (!connection.registerVirtualObject(status_notifier::kItemPath, tray->m_item.get())
        || !connection.registerVirtualObject(status_notifier::kMenuPath, tray->m_menu.get()))
        return nullptr;
    // Comes last because the panel may read the item's properties as soon as it hears of it, and
    // by now both objects can answer.
    tray->registerWithWatcher();
    return tray;
}

StatusNotifierTray::StatusNotifierTray(QDBusConnection connection, QString connectionName, QString serviceName,
                                       bool shown)
    : m_connection(std::move(connection)),
      m_connectionName(std::move(connectionName)),
      m_serviceName(std::move(serviceName)),
      m_shown(shown),
      m_shared(std::make_shared<Shared>())
{
    // The nodes are not made here but in connect(), once a shared_ptr owns the tray.
    status_notifier::registerTypes();
    m_thread.setObjectName(QStringLiteral("tray"));
    // A watcher that starts again (the panel restarted) is told about the item again.
    auto* watcher = new QDBusServiceWatcher(status_notifier::kWatcherService, m_connection,
                                            QDBusServiceWatcher::WatchForRegistration, this);
    QObject::connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { registerWithWatcher(); });
}

// Calls stop reaching the nodes before they go; the thread ends before them.
StatusNotifierTray::~StatusNotifierTray()
{
    m_connection.unregisterObject(status_notifier::kItemPath);
    m_connection.unregisterObject(status_notifier::kMenuPath);
    m_connection.unregisterService(m_serviceName);
    // The nodes live on this thread, and a QObject may be deleted from another one only when its
    // own thread no longer runs; so the thread is stopped and waited for before the two resets.
    m_thread.quit();
    m_thread.wait();
    m_item.reset();
    m_menu.reset();
    QDBusConnection::disconnectFromBus(m_connectionName);
}

// Runs at the start and each time the watcher comes back. Both calls are asynchronous, so neither
// holds up the caller; the first asks whether a panel is there, the second registers the item.
void StatusNotifierTray::registerWithWatcher()
{
    QDBusMessage ask = QDBusMessage::createMethodCall(status_notifier::kWatcherService, status_notifier::kWatcherPath,
                                                      status_notifier::kPropertiesInterface, QStringLiteral("Get"));
    ask << status_notifier::kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* answer = new QDBusPendingCallWatcher(m_connection.asyncCall(ask), this);
    // Only a proper reply changes m_shown. After an error it keeps its value, which is true from
    // the start, so a watcher that fails to answer does not hide the tray.
    QObject::connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusMessage reply = call->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            m_shown = reply.arguments().at(0).value<QDBusVariant>().variant().toBool();
        call->deleteLater();
    });
    QDBusMessage call = QDBusMessage::createMethodCall(status_notifier::kWatcherService, status_notifier::kWatcherPath,
                                                       status_notifier::kWatcherInterface,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    // Given just a service name, the watcher expects the item at the standard path
    // /StatusNotifierItem, which is why connect() registers it there.
    call << m_serviceName;
    m_connection.asyncCall(call);
}

// True right after connect() and possibly false a moment later, when the watcher has answered; a
// caller should ask when it needs to know and not keep the first answer.
bool StatusNotifierTray::isAvailable() const
{
    return m_shown.load();
}

// The icon and tooltip signals carry no data; they make the panel read the property again. So the
// new value must be in Shared before this is called.
void StatusNotifierTray::sendSignal(const QString& path, const QString& interface, const QString& name,
                                    const QVariantList& arguments)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(arguments);
    m_connection.send(signal);
}

// An exception thrown here is kept in the task and reaches whoever awaits it. Shared is written
// only when all sizes are ready, so after a failure the icon before stays in place.
QCoro::Task<void> StatusNotifierTray::setIcon(QString path)
{
    const QString file = SystemTray::resolveIconPath(path);
    if (file.isEmpty())
        throw std::runtime_error("no tray icon at " + path.toStdString());
    QImageReader reader(file);
    const QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error("the tray icon at " + path.toStdString() + " is not an image");
    // The scaling is done before the lock is taken, so the bus thread can go on answering the
    // panel meanwhile.
    status_notifier::IconPixmaps pixmaps;
    for (const int size : status_notifier::kIconSizes)
        pixmaps.append(status_notifier::pixmapOf(image, size));
    {
        const std::lock_guard guard(m_shared->lock);
        m_shared->icon = std::move(pixmaps);
    }
    sendSignal(status_notifier::kItemPath, status_notifier::kItemInterface, QStringLiteral("NewIcon"), {});
    co_return;
}

QCoro::Task<void> StatusNotifierTray::setToolTip(QString text)
{
    {
        const std::lock_guard guard(m_shared->lock);
        m_shared->toolTip = text;
    }
    sendSignal(status_notifier::kItemPath, status_notifier::kItemInterface, QStringLiteral("NewToolTip"), {});
    co_return;
}

// Replaces the whole menu but keeps the bus ids. Items with the ids 5, 0, 7, 0 get the bus ids 1,
// 2, 3, 4 in a first menu; a next one with 7 and 0 gets 3 and 2. So a late click on 1 finds no
// item, rather than hitting another one.
QCoro::Task<void> StatusNotifierTray::setContextMenu(std::vector<engine::plugins::TrayMenuItem> items)
{
    uint revision = 0;
    {
        const std::lock_guard guard(m_shared->lock);
        std::map<int, int> seen;
        m_shared->menu.clear();
        for (auto& item : items) {
            // `seen` counts the items of the same id so far, so the two items with id 0 become the
            // keys (0, 0) and (0, 1). The key is made before the item is moved from.
            const auto key = std::make_pair(item.id, seen[item.id]++);
            auto found = m_shared->busIds.find(key);
            if (found == m_shared->busIds.end())
                found = m_shared->busIds.emplace(key, m_shared->nextBusId++).first;
            m_shared->menu.push_back({found->second, std::move(item)});
        }
        // Copied while the lock is held, because the signal is sent after it is released.
        revision = ++m_shared->revision;
    }
    // The parent 0 says that everything below the root has changed, so the panel fetches the full
    // layout.
    sendSignal(status_notifier::kMenuPath, status_notifier::kMenuInterface, QStringLiteral("LayoutUpdated"),
               {QVariant::fromValue(revision), QVariant::fromValue(0)});
    co_return;
}

// Nothing to do: the panel draws the menu itself, from the layout it fetched.
QCoro::Task<void> StatusNotifierTray::popUpContextMenu()
{
    co_return;
}

void StatusNotifierTray::addListener(std::shared_ptr<engine::plugins::TrayEventListener> listener)
{
    m_listeners.add(std::move(listener));
}

void StatusNotifierTray::removeListener(const std::shared_ptr<engine::plugins::TrayEventListener>& listener)
{
    m_listeners.remove(listener);
}

// Reached through BusNode::tell, already on the tray's thread; the member pointer says which of
// the listener's methods to call.
void StatusNotifierTray::tellListeners(void (engine::plugins::TrayEventListener::*happened)())
{
    m_listeners.tell([happened](engine::plugins::TrayEventListener& listener) { (listener.*happened)(); });
}

// Takes the app's own item id: in the example at setContextMenu, a click on the bus id 3 is
// reported as 7.
void StatusNotifierTray::reportClick(int id)
{
    m_listeners.tell([id](engine::plugins::TrayEventListener& listener) { listener.onTrayMenuItemClick(id); });
}

} // namespace velmor::platform
