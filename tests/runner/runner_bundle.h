// VelmorVPN copied into an application bundle (with the packet-tunnel extension, or without
// it: helper mode), with a home of its own, launched as a child process offscreen.
#pragma once

#include "runner/single_instance.h"
#include "tests/runner/tunnel_bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>

namespace velmor::runner::testing {

// A file of the build's program folder.
inline QString programFile(const QString& file) { return QDir(QCoreApplication::applicationDirPath()).filePath(file); }

class RunnerBundle {
public:
    // `module`: the build's library that the bundle carries as its app module.
    explicit RunnerBundle(bool packetTunnel = true, const QString& module = QStringLiteral("libApp.so"))
        : m_bundle(packetTunnel)
    {
        EXPECT_TRUE(QFile::copy(programFile("VelmorVPN"), m_bundle.path("VelmorVPN")));
        QDir().mkpath(m_bundle.path("Frameworks"));
        for (const char* file : {"libvelmor-engine.so", "Frameworks/libcore.so"})
            EXPECT_TRUE(QFile::link(programFile(file), m_bundle.path(file))) << file;
        EXPECT_TRUE(QFile::link(programFile(module), m_bundle.path("libApp.so"))) << module.toStdString();
        m_environment.insert("QT_QPA_PLATFORM", "offscreen");
        m_environment.insert("HOME", m_home.path());
        m_environment.insert("XDG_DATA_HOME", m_home.filePath("data"));
        m_environment.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        m_environment.insert("XDG_CACHE_HOME", m_home.filePath("cache"));
        m_environment.insert("VELMOR_INSTANCE_NAME", m_instance);
        m_environment.insert("VELMOR_CORE_JOURNAL", journalPath());
        // Under the address sanitizer the client is still checked for memory errors, not for
        // what it holds when it ends: a quit in the middle of its start-up leaves the frames of
        // the calls then in flight, which nothing resumes once the loop is over.
        const QString sanitizer = m_environment.value("ASAN_OPTIONS");
        m_environment.insert("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "detect_leaks=0");
    }

    // `channels`: SeparateChannels keeps the client's standard error for the test to read.
    [[nodiscard]] std::unique_ptr<QProcess> launch(const QStringList& arguments = {},
                                                   QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_environment);
        process->setProcessChannelMode(channels);
        if (!m_workingDirectory.isEmpty())
            process->setWorkingDirectory(m_workingDirectory);
        process->start(m_bundle.path("VelmorVPN"), arguments);
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }
    // Whether the running client listens for later launches.
    [[nodiscard]] bool listening() const
    {
        const std::optional<QString> folder = singleInstanceFolder();
        return folder && QFile::exists(QDir(*folder).filePath(m_instance));
    }
    [[nodiscard]] const TunnelBundle& bundle() const { return m_bundle; }
    [[nodiscard]] QString executable() const { return m_bundle.path("VelmorVPN"); }
    void setEnvironment(const QString& name, const QString& value) { m_environment.insert(name, value); }
    // The folder the client is started in (the test's own when none is set).
    void setWorkingDirectory(const QString& folder) { m_workingDirectory = folder; }
    // The client's home folder.
    [[nodiscard]] QString homePath() const { return m_home.path(); }
    // The client's data folder: its preferences, its log and its VPN configurations.
    [[nodiscard]] QString dataPath(const QString& file) const
    {
        return QDir(m_home.filePath("data/Velmor/VelmorVPN")).filePath(file);
    }
    [[nodiscard]] QString journalPath() const { return m_home.filePath("core-journal.jsonl"); }
    [[nodiscard]] QString journal() const { return readText(journalPath()); }
    [[nodiscard]] static QString readText(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    TunnelBundle m_bundle;
    QTemporaryDir m_home;
    QString m_instance = QStringLiteral("velmor-test-") + QUuid::createUuid().toString(QUuid::Id128);
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
    QString m_workingDirectory;
};

// Sends `signal` to the client and expects a normal end with 0.
inline void endWith(QProcess& process, int signal)
{
    ::kill(static_cast<pid_t>(process.processId()), signal);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

} // namespace velmor::runner::testing
