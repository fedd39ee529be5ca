// A session bus of a test's own (dbus-daemon on a socket in a scratch folder, starting no
// services), and the stand-in tray watcher on it.
#pragma once

#include "tests/support/test_paths.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace velmor::test {

class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        QFile config(m_folder.filePath(QStringLiteral("session.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write(QByteArrayLiteral(
                         "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig><type>session</type><listen>unix:dir=")
                     + m_folder.path().toLocal8Bit()
                     + QByteArrayLiteral("</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                         "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                         "<allow own=\"*\"/></policy></busconfig>\n"));
        config.close();
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                        QStringLiteral("--config-file=") + config.fileName()});
        if (!m_daemon.waitForStarted(5000))
            return;
        QByteArray line;
        while (!line.contains('\n') && m_daemon.waitForReadyRead(10000))
            line += m_daemon.readAllStandardOutput();
        m_address = QString::fromLocal8Bit(line.trimmed());
    }
    ~PrivateSessionBus()
    {
        if (m_watcher) {
            m_watcher->kill();
            m_watcher->waitForFinished(5000);
        }
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // The bus's address; empty when dbus-daemon did not start.
    [[nodiscard]] const QString& address() const { return m_address; }

    // Starts the stand-in tray watcher on the bus; false when it does not come up.
    [[nodiscard]] bool startTrayWatcher()
    {
        m_watcher = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_watcher->setProcessEnvironment(environment);
        m_watcher->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_watcher->start(QString::fromLocal8Bit(paths::trayWatcherProgram()), {});
        if (!m_watcher->waitForStarted(5000))
            return false;
        while (!m_watcherOutput.contains("watching\n") && m_watcher->waitForReadyRead(10000))
            m_watcherOutput += m_watcher->readAllStandardOutput();
        return m_watcherOutput.contains("watching\n");
    }

    // What the watcher wrote so far ("registered <bus name>" lines); reads what has come.
    [[nodiscard]] const QByteArray& watcherOutput()
    {
        if (m_watcher)
            m_watcherOutput += m_watcher->readAllStandardOutput();
        return m_watcherOutput;
    }

    // The bus name of the first item registered with the watcher; empty before.
    [[nodiscard]] QString registeredItem()
    {
        const QByteArray output = "\n" + watcherOutput();
        const qsizetype start = output.indexOf("\nregistered ");
        const qsizetype end = start < 0 ? -1 : output.indexOf('\n', start + 1);
        if (end < 0)
            return {};
        return QString::fromLatin1(output.mid(start + 12, end - start - 12));
    }

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    std::unique_ptr<QProcess> m_watcher;
    QByteArray m_watcherOutput;
};

} // namespace velmor::test
