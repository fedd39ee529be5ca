// com.brellonet.app.helper: the privileged helper. Run as root by its service unit:
//   com.brellonet.app.helper --runner <installed runner> [--allow-uid <uid>...] [--allow-uids-file <file>]
//       [--socket <path>] [--state <file>] [--updates <folder>] [--version <v>] [--build <b>]
//       [--install-package <name>] [--install-in-own-unit yes|no]
//   (--updates: the folder installers must lie in; "~/" at its start is the caller's home,
//   "XDG_DATA_HOME/" the caller's data folder; --install-package: installers handed over are
//   installed as Debian packages of that name when the vendor's signature on them holds,
//   through a unit of their own with --install-in-own-unit yes)
//       [--control <socket>]   (tests only; refused when running from the installed path)
//       [--update-key <file>]  (tests only; refused when running from the installed path, which
//                               takes the key only from /usr/share/velmor/update-signing-key.pem)
// and by its installer, once it has added a user, to let the users of the list reach the
// running helper's socket without a restart:
//   com.brellonet.app.helper --admit <socket> [--allow-uid <uid>...] [--allow-uids-file <file>]
#include "standins/helper/helper_service.h"

#include <QCoreApplication>

#include <cstdio>

#include <systemd/sd-daemon.h>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    velmor::standins::HelperOptions options;
    options.statePath = QStringLiteral("/var/lib/velmor/helper-state.json");
    options.version = QStringLiteral(VELMOR_HELPER_VERSION);
    options.build = QStringLiteral(VELMOR_HELPER_BUILD);
    QString admit;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& name = arguments.at(i);
        if (i + 1 >= arguments.size()) {
            std::fprintf(stderr, "helper: %s needs a value\n", qPrintable(name));
            return 2;
        }
        const QString value = arguments.at(++i);
        if (name == QLatin1String("--runner")) {
            options.runnerPath = value;
        } else if (name == QLatin1String("--allow-uid")) {
            bool number = false;
            const uint uid = value.toUInt(&number);
            if (!number) {
                std::fprintf(stderr, "helper: --allow-uid takes a number\n");
                return 2;
            }
            options.allowedUids.insert(static_cast<uid_t>(uid));
        } else if (name == QLatin1String("--allow-uids-file")) {
            options.allowedUidsFile = value;
        } else if (name == QLatin1String("--admit")) {
            admit = value;
        } else if (name == QLatin1String("--socket")) {
            options.socketPath = value;
        } else if (name == QLatin1String("--state")) {
            options.statePath = value;
        } else if (name == QLatin1String("--updates")) {
            options.updatesDir = value;
        } else if (name == QLatin1String("--install-package")) {
            options.installPackage = value;
        } else if (name == QLatin1String("--install-in-own-unit")) {
            if (value != QLatin1String("yes") && value != QLatin1String("no")) {
                std::fprintf(stderr, "helper: --install-in-own-unit takes yes or no\n");
                return 2;
            }
            options.installInOwnUnit = value == QLatin1String("yes");
        } else if (name == QLatin1String("--update-key")) {
            options.updateKeyPath = value;
        } else if (name == QLatin1String("--control")) {
            options.controlPath = value;
        } else if (name == QLatin1String("--version")) {
            options.version = value;
        } else if (name == QLatin1String("--build")) {
            options.build = value;
        } else {
            std::fprintf(stderr, "helper: unknown option %s\n", qPrintable(name));
            return 2;
        }
    }
    if (!admit.isEmpty()) {
        QString error;
        if (!velmor::standins::admitUsers(admit, velmor::standins::allowedUsers(options), error)) {
            std::fprintf(stderr, "helper: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
    velmor::standins::HelperService service(std::move(options));
    QObject::connect(&service, &velmor::standins::HelperService::exitRequested, &application,
                     [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    QString error;
    if (!service.start(error)) {
        std::fprintf(stderr, "helper: %s\n", qPrintable(error));
        return 1;
    }
    // Sockets are listening: whoever started the helper may connect now. The service manager
    // (its unit is Type=notify) ends the start job here, so "systemctl restart" returns only
    // once the helper can be reached.
    std::printf("ready\n");
    std::fflush(stdout);
    sd_notify(0, "READY=1");
    return QCoreApplication::exec();
}
