// An application bundle laid out for one test: Info.json, a string table, a packet-tunnel
// provider bundle that starts the stand-in provider, and the files the provider is steered
// and observed through (its script and its state file).
#pragma once

#include "standins/packet-tunnel/bounded_json.h"
#include "tests/support/test_paths.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <variant>

namespace velmor::runner::testing {

using standins::Json;

inline Json readJsonFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    auto parsed = standins::parseBoundedJson(file.readAll());
    return std::holds_alternative<Json>(parsed) ? std::get<Json>(parsed) : Json();
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    ASSERT_TRUE(file.commit());
}

inline void writeJsonFile(const QString& path, const Json& value) { writeFile(path, QByteArray::fromStdString(value.dump(2))); }

// Spins the event loop until `done` holds or `bound` passes; false when it passed.
inline bool waitUntil(const std::function<bool()>& done, int boundMs = 5000) { return QTest::qWaitFor(done, boundMs); }

class TunnelBundle {
public:
    // With a provider when `withProvider`: "PlugIns/PacketTunnel.appex/packet-tunnel-provider"
    // links to the stand-in provider program.
    explicit TunnelBundle(bool withProvider = true)
    {
        writeJsonFile(path("Info.json"), Json{{"CFBundleIdentifier", "com.zorvane.test"}});
        writeJsonFile(path("Resources/Localizable.json"), Json{{"Zorvane", "Zorvane Tunnel"}});
        if (withProvider) {
            QDir().mkpath(path("PlugIns/PacketTunnel.appex"));
            EXPECT_TRUE(QFile::link(QString::fromUtf8(velmor::test::paths::providerProgram()),
                                    path("PlugIns/PacketTunnel.appex/packet-tunnel-provider")));
        }
        qputenv("VELMOR_PROVIDER_SCRIPT", scriptPath().toLocal8Bit());
        qputenv("VELMOR_PROVIDER_STATE", statePath().toLocal8Bit());
        setScript(Json::object());
    }
    ~TunnelBundle()
    {
        qunsetenv("VELMOR_PROVIDER_SCRIPT");
        qunsetenv("VELMOR_PROVIDER_STATE");
    }
    TunnelBundle(const TunnelBundle&) = delete;
    TunnelBundle& operator=(const TunnelBundle&) = delete;

    [[nodiscard]] QString path(const QString& relative) const { return m_dir.filePath(relative); }
    [[nodiscard]] QString dir() const { return m_dir.path(); }
    [[nodiscard]] QString plugInsPath() const { return path("PlugIns"); }
    [[nodiscard]] QString configurationsPath() const { return path("data/vpn_configurations.json"); }
    [[nodiscard]] QString scriptPath() const { return path("provider-script.json"); }
    [[nodiscard]] QString statePath() const { return path("provider-state.json"); }

    void setScript(const Json& script) const { writeJsonFile(scriptPath(), script); }
    // What the provider recorded; null before it first started.
    [[nodiscard]] Json providerState() const { return readJsonFile(statePath()); }
    [[nodiscard]] Json configurations() const
    {
        const Json file = readJsonFile(configurationsPath());
        return file.is_object() && file.contains("configurations") ? file["configurations"] : Json::array();
    }
    // Edits the configurations file as a user does in the system settings.
    void editConfigurations(const std::function<void(Json& configurations)>& edit) const
    {
        Json configurations = this->configurations();
        edit(configurations);
        writeJsonFile(configurationsPath(), Json{{"configurations", configurations}});
    }

private:
    QTemporaryDir m_dir;
};

} // namespace velmor::runner::testing
