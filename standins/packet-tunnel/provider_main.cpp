// packet-tunnel-provider <socket path>: the packet-tunnel extension's stand-in, started by
// the tunnel connection for one tunnel.
#include "standins/packet-tunnel/provider_session.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <variant>

// Exit codes: 2 for wrong arguments or an unusable script, 1 when no connection is made, otherwise
// the code the session finishes with.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: packet-tunnel-provider <socket path>\n");
        return 2;
    }
    using velmor::standins::Json;
    // With no script named the session gets an empty object and so runs on its defaults.
    Json script = Json::object();
    if (const QString path = qEnvironmentVariable("VELMOR_PROVIDER_SCRIPT"); !path.isEmpty()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "packet-tunnel-provider: cannot read the script %s\n", qPrintable(path));
            return 2;
        }
        auto parsed = velmor::standins::parseBoundedJson(file.readAll());
        // An array or a bare value is refused too, since the session looks its settings up by key.
        if (!std::holds_alternative<Json>(parsed) || !std::get<Json>(parsed).is_object()) {
            std::fprintf(stderr, "packet-tunnel-provider: the script %s is not a JSON object\n", qPrintable(path));
            return 2;
        }
        script = std::get<Json>(parsed);
    }
    velmor::standins::ProviderSession session(std::move(script), qEnvironmentVariable("VELMOR_PROVIDER_STATE"));
    // Queued, so that a finish signalled before exec() is handled once the event loop runs; an
    // exit() called before then would have no effect.
    QObject::connect(&session, &velmor::standins::ProviderSession::finished, &application,
                     [](int code) { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    if (!session.connectTo(arguments.at(1))) {
        std::fprintf(stderr, "packet-tunnel-provider: no tunnel connection of this user at %s\n",
                     qPrintable(arguments.at(1)));
        return 1;
    }
    return QCoreApplication::exec();
}
