#pragma once
// The packet-tunnel provider's side of the socket: takes the start options, reports its
// status, answers provider messages and the STUN request, and ends on stop. What it does
// is set by a script (VELMOR_PROVIDER_SCRIPT, a JSON file):
//
//   "connectDelayMs": 0        time from start to "connected"
//   "refuseStart": "text"      the start fails with that text; the tunnel never comes up
//   "neverConnect": true       stays "connecting"
//   "dropAfterMs": N           N ms after "connected" the tunnel drops and the provider ends
//   "messages": {"<cmd>": {"reply": "ack" | "silent", "delayMs": N}}
//   "stun": {"answer": "result" | "error" | "otherId" | "raw" | "noData",
//            "result": {...}, "error": "text", "text": "raw answer", "base64": "raw answer"}
//
// What it got goes to the state file (VELMOR_PROVIDER_STATE), tokens as a SHA-256 prefix.
#include "standins/packet-tunnel/bounded_json.h"
#include "standins/packet-tunnel/frame_codec.h"
#include "standins/packet-tunnel/token_digest.h"

#include <QLocalSocket>
#include <QObject>
#include <QString>

namespace velmor::standins {

class ProviderSession : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProviderSession)

public:
    ProviderSession(Json script, QString statePath, QObject* parent = nullptr);

    // Connects to the tunnel connection's socket; false when it cannot, or the peer is not
    // of this user.
    [[nodiscard]] bool connectTo(const QString& socketPath);

signals:
    void finished(int exitCode);

private:
    void readFrames();
    void handleFrame(const Json& frame);
    void start(const Json& options);
    void handleMessage(qint64 id, const QByteArray& data);
    void answerStun(qint64 id, const Json& request);
    void reply(qint64 id, const std::optional<QByteArray>& data);
    void reportStatus(const char* status, const std::optional<QString>& error = std::nullopt);
    void end(int exitCode);
    void recordSettings(const Json& values);
    void writeState();

    Json m_script;
    QString m_statePath;
    QLocalSocket m_socket;
    FrameReader m_reader;
    Json m_state;
    bool m_started = false;
    bool m_ending = false;
};

} // namespace velmor::standins
