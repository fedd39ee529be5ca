/*
 * Runs the helper program as a child process for one test and exchanges JSON frames with it over
 * local sockets. startHelper places the sockets, the state file and the update folder in the
 * test's temporary folder, waits for the line "ready" and then opens the control connection, so
 * control() needs a startHelper that waited. greeted() opens a further connection and takes the
 * greeting off it, so that the next frame read is the reply to the test's own message. TearDown
 * kills a helper that still runs.
 */
#pragma once
// The privileged helper as a process of its own for a test: started on sockets and a state file
// in a scratch folder, with its test control socket, and a client that speaks its frames.
#include "standins/helper/helper_wire.h"
#include "standins/packet-tunnel/frame_codec.h"
#include "tests/support/test_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <optional>

namespace velmor::test {

using standins::Json;

// Milliseconds for one single wait; a loop that waits again starts the time anew.
constexpr int kWaitMs = 5000;

// One client connection: frames in and out.
class FrameClient {
public:
    bool connect(const QString& path)
    {
        m_socket.connectToServer(path);
        return m_socket.waitForConnected(kWaitMs);
    }
    void send(const Json& frame)
    {
        m_socket.write(standins::encodeFrame(frame));
        // Pushes the bytes out at once, as a test that goes on to block runs no event loop to do
        // it.
        m_socket.flush();
    }
    void sendRaw(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    // The next frame, or nothing when the helper closed the connection or sent none in time.
    std::optional<Json> next(int waitMs = kWaitMs)
    {
        Json frame;
        for (;;) {
            // Earlier reads may have brought several frames, so what is already there is tried
            // before waiting.
            m_reader.append(m_socket.readAll());
            if (m_reader.next(frame) == standins::FrameReader::Result::Frame)
                return frame;
            if (m_socket.state() != QLocalSocket::ConnectedState || !m_socket.waitForReadyRead(waitMs)) {
                // A helper may send a frame and close straight after it, so the last bytes are
                // read once more before giving up.
                m_reader.append(m_socket.readAll());
                if (m_reader.next(frame) == standins::FrameReader::Result::Frame)
                    return frame;
                return std::nullopt;
            }
        }
    }
    bool closedByPeer()
    {
        // Qt's wait returns false on a socket that is already disconnected, which would read as
        // still open.
        if (m_socket.state() == QLocalSocket::UnconnectedState)
            return true;
        return m_socket.waitForDisconnected(kWaitMs);
    }
    // Takes the next frame as the reply without comparing ids, so no other reply may be
    // outstanding.
    std::optional<Json> call(std::int64_t id, const char* selector, Json args)
    {
        send(Json{{"id", id}, {"selector", selector}, {"args", std::move(args)}});
        return next();
    }

private:
    QLocalSocket m_socket;
    standins::FrameReader m_reader{standins::kHelperMaxFrameBytes};
};

class HelperProcess : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(kWaitMs);
        }
    }

    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // Starts the helper and, unless `untilReady` is false, waits until it says it listens.
    void startHelper(const QString& runner = QCoreApplication::applicationFilePath(),
                     QStringList extra = {}, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                     bool untilReady = true)
    {
        QDir().mkpath(path("updates"));
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->setProcessEnvironment(environment);
        QStringList arguments{"--runner", runner, "--allow-uid", QString::number(getuid()), "--socket", path("helper.sock"),
                              "--state", path("state.json"), "--control", path("control.sock"),
                              "--updates", path("updates"), "--version", "1.4", "--build", "7"};
        // Extra options follow the standard ones, so a test can give "--updates" again and have
        // the later value count.
        arguments += extra;
        m_process->start(QString::fromUtf8(velmor::test::paths::helperProgram()), arguments);
        ASSERT_TRUE(m_process->waitForStarted(kWaitMs));
        if (!untilReady)
            return;
        // One read may bring just part of the line, hence the loop.
        while (!m_process->canReadLine())
            ASSERT_TRUE(m_process->waitForReadyRead(kWaitMs)) << "the helper says it is ready";
        ASSERT_EQ(m_process->readLine(), "ready\n");
        m_control.emplace();
        ASSERT_TRUE(m_control->connect(path("control.sock"))) << "the helper's control socket";
    }
    void control(const Json& command)
    {
        // A command that ends the helper gets no answer, so tests send "crash" through m_control
        // directly.
        m_control->send(command);
        const auto ack = m_control->next();
        ASSERT_TRUE(ack && ack->value("ok", false));
    }
    Json state() const
    {
        QFile file(path("state.json"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // With exceptions turned off, text that is not JSON gives a discarded value instead of a
        // throw.
        return Json::parse(file.readAll().toStdString(), nullptr, false);
    }
    // A client that has read the greeting.
    std::unique_ptr<FrameClient> greeted()
    {
        auto client = std::make_unique<FrameClient>();
        EXPECT_TRUE(client->connect(path("helper.sock")));
        const auto greeting = client->next();
        EXPECT_TRUE(greeting.has_value());
        if (greeting) {
            EXPECT_EQ(*greeting, (Json{{"protocol", "ZorvikHelperProtocol"}, {"v", 1}}));
        }
        return client;
    }

    // Declared first and so destroyed last, after the process that uses the folder.
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    std::optional<FrameClient> m_control; // a new one for each helper started
};

} // namespace velmor::test
