/*
 * Plays the provider's part on the tunnel socket as a script tells it to. Bytes from the socket go
 * through the frame reader to handleFrame, which starts the tunnel, answers a message or ends the
 * session, depending on the frame's type. Starts, messages, settings and stops are noted in one
 * state object, which is written out again as they come in. Once m_ending is set, no further
 * frames are handled, replies are dropped and finished is not emitted again.
 */
#include "standins/packet-tunnel/provider_session.h"

#include "standins/packet-tunnel/peer_check.h"
#include "standins/packet-tunnel/token_digest.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <QTimer>

#include <variant>

namespace velmor::standins {

namespace {

// Milliseconds under `key`: a negative number counts as 0, and -1 means the key is absent or not
// an integer. So 250 gives 250, -5 gives 0 and the string "250" gives -1.
qint64 delayOf(const Json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_number_integer() ? std::max<qint64>(0, found->get<qint64>()) : -1;
}

// What the provider keeps of a setting message or start options: strings as they came,
// nulls as absent, the token digested.
Json recorded(const Json& values)
{
    Json out = Json::object();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.value().is_null())
            continue;
        if (it.key() == "token" && it.value().is_string())
            out[it.key()] = tokenDigest(it.value().get<std::string>());
        else
            out[it.key()] = it.value();
    }
    return out;
}

} // namespace

// The state has its full shape from the beginning, so later code can push to its arrays and raise
// the stop count without checking that they exist.
ProviderSession::ProviderSession(Json script, QString statePath, QObject* parent)
    : QObject(parent), m_script(script.is_object() ? std::move(script) : Json::object()),
      m_statePath(std::move(statePath)),
      m_state{{"pid", QCoreApplication::applicationPid()},
              {"starts", Json::array()},
              {"messages", Json::array()},
              {"settings", Json::object()},
              {"stops", 0}}
{
    connect(&m_socket, &QLocalSocket::readyRead, this, &ProviderSession::readFrames);
    // The other end closing the socket counts as a normal end, with code 0.
    connect(&m_socket, &QLocalSocket::disconnected, this, [this] { end(0); });
}

bool ProviderSession::connectTo(const QString& socketPath)
{
    m_socket.connectToServer(socketPath);
    if (!m_socket.waitForConnected(5000))
        return false;
    if (!peerIsSameUser(m_socket.socketDescriptor())) {
        m_socket.abort();
        return false;
    }
    return true;
}

void ProviderSession::readFrames()
{
    // Returning false once the session is ending leaves later frames of the same read unhandled,
    // such as a message that follows a stop.
    const bool readable = m_reader.feed(m_socket.readAll(), [this](const Json& frame) {
        handleFrame(frame);
        return !m_ending;
    });
    if (!readable)
        end(3);
}

void ProviderSession::handleFrame(const Json& frame)
{
    const std::string type = frame.value("type", std::string());
    if (type == "start") {
        const auto options = frame.find("options");
        // Missing options, or options that are not an object, count as none, and the tunnel still
        // starts.
        const Json values = options != frame.end() && options->is_object() ? *options : Json::object();
        if (!m_started) {
            start(values);
        } else {
            // New options for the running tunnel.
            m_state["starts"].push_back(recorded(values));
            recordSettings(values);
            writeState();
        }
    } else if (type == "message") {
        const auto id = frame.find("id");
        const auto data = frame.find("data");
        // Without an integer id a reply could not be matched to its message, so such a frame gets
        // none.
        if (id == frame.end() || !id->is_number_integer() || data == frame.end() || !data->is_string())
            return;
        handleMessage(id->get<qint64>(), QByteArray::fromBase64(QByteArray::fromStdString(data->get<std::string>())));
    } else if (type == "stop") {
        m_state["stops"] = m_state["stops"].get<int>() + 1;
        // Written before end(), because the program quits on finished.
        writeState();
        end(0);
    }
}

void ProviderSession::start(const Json& options)
{
    // From here on a further start frame only adds to the recorded starts and settings; it leaves
    // the status and the timers alone.
    m_started = true;
    m_state["starts"].push_back(recorded(options));
    recordSettings(options);
    writeState();

    const auto refusal = m_script.find("refuseStart");
    if (refusal != m_script.end() && refusal->is_string()) {
        reportStatus("disconnected", QString::fromStdString(refusal->get<std::string>()));
        end(0);
        return;
    }
    reportStatus("connecting");
    // The status stays at connecting, while messages are still answered.
    if (m_script.value("neverConnect", false))
        return;
    // An absent delay reads as -1 and is raised to 0, so connected is still reported from the
    // event loop and not from within this call.
    const qint64 delay = std::max<qint64>(0, delayOf(m_script, "connectDelayMs"));
    QTimer::singleShot(std::chrono::milliseconds(delay), this, [this] {
        // A stop may have come while the timer ran; connected must not follow it.
        if (m_ending)
            return;
        reportStatus("connected");
        const qint64 drop = delayOf(m_script, "dropAfterMs");
        // 0 drops the tunnel on the next turn of the event loop, while -1, no value, keeps it up.
        if (drop >= 0)
            QTimer::singleShot(std::chrono::milliseconds(drop), this, [this] {
                reportStatus("disconnected", QStringLiteral("dropped"));
                end(0);
            });
    });
}

void ProviderSession::handleMessage(qint64 id, const QByteArray& data)
{
    auto parsed = parseBoundedJson(data);
    const Json* message = std::get_if<Json>(&parsed);
    if (!message || !message->is_object()) {
        Json entry{{"unreadable", data.toStdString()}};
        m_state["messages"].push_back(entry);
        writeState();
        reply(id, std::nullopt);
        return;
    }
    const std::string cmd = message->value("cmd", std::string());
    // STUN requests branch off before the settings are touched, so their fields do not end up
    // there.
    if (cmd == "stun") {
        answerStun(id, *message);
        return;
    }
    // Setting messages: kept as read (nulls as absent), applied to the running settings; the
    // raw text only when it carries no token.
    Json entry{{"cmd", cmd}, {"fields", recorded(*message)}};
    if (!message->contains("token"))
        entry["raw"] = data.toStdString();
    m_state["messages"].push_back(entry);
    Json values = *message;
    // The command is no setting, so it goes before the merge. Nulls stay in, because
    // recordSettings removes a key on null.
    values.erase("cmd");
    recordSettings(values);
    writeState();

    // A command the script does not mention keeps this empty object, which means an immediate ack.
    Json behaviour = Json::object();
    if (const auto messages = m_script.find("messages"); messages != m_script.end() && messages->is_object())
        if (const auto found = messages->find(cmd); found != messages->end() && found->is_object())
            behaviour = *found;
    // The message is already recorded, so one that gets no reply still shows in the state file.
    if (behaviour.value("reply", std::string("ack")) == "silent")
        return;
    const qint64 delay = std::max<qint64>(0, delayOf(behaviour, "delayMs"));
    // The timer carries the id, so replies with different delays may leave in another order than
    // their messages came.
    QTimer::singleShot(std::chrono::milliseconds(delay), this, [this, id] { reply(id, QByteArrayLiteral("{}")); });
}

void ProviderSession::answerStun(qint64 id, const Json& request)
{
    m_state["messages"].push_back(Json{{"cmd", "stun"}, {"fields", recorded(request)}});
    writeState();
    const Json requestId = request.contains("id") ? request["id"] : Json();
    Json stun = m_script.contains("stun") && m_script["stun"].is_object() ? m_script["stun"] : Json::object();
    const std::string kind = stun.value("answer", std::string("error"));
    // No payload at all, unlike "raw" without a text, which sends an empty one.
    if (kind == "noData") {
        reply(id, std::nullopt);
        return;
    }
    if (kind == "raw") {
        // "base64" for answers that are not text.
        if (stun.contains("base64") && stun["base64"].is_string())
            reply(id, QByteArray::fromBase64(QByteArray::fromStdString(stun["base64"].get<std::string>())));
        else
            reply(id, QByteArray::fromStdString(stun.value("text", std::string())));
        return;
    }
    Json answer = Json::object();
    answer["id"] = kind == "otherId" ? Json("00000000-0000-0000-0000-000000000000") : requestId;
    // The scripted fields are laid over the answer, so an id inside the result replaces the one
    // set above.
    if (kind == "result") {
        if (stun.contains("result") && stun["result"].is_object())
            for (auto it = stun["result"].begin(); it != stun["result"].end(); ++it)
                answer[it.key()] = it.value();
    } else {
        // An error answer, also what an unscripted provider gives: it performs no lookup.
        answer["error"] = stun.value("error", std::string("no STUN answer configured"));
    }
    reply(id, QByteArray::fromStdString(answer.dump()));
}

void ProviderSession::reply(qint64 id, const std::optional<QByteArray>& data)
{
    // A delayed reply can fall due after the end and is dropped here.
    if (m_ending)
        return;
    Json frame{{"type", "reply"}, {"id", id}};
    // Leaving the key out tells the other end that there is no data; base64 lets any bytes travel
    // in a JSON string.
    if (data)
        frame["data"] = data->toBase64().toStdString();
    m_socket.write(encodeFrame(frame));
}

void ProviderSession::reportStatus(const char* status, const std::optional<QString>& error)
{
    Json frame{{"type", "status"}, {"status", status}};
    if (error)
        frame["error"] = error->toStdString();
    m_socket.write(encodeFrame(frame));
    m_socket.flush();
}

void ProviderSession::end(int exitCode)
{
    if (m_ending)
        return;
    // Set before the wait, during which the socket may report its disconnection and call end()
    // again.
    m_ending = true;
    // Gives frames still queued, such as a refusal, up to a second to leave.
    if (m_socket.state() == QLocalSocket::ConnectedState)
        m_socket.waitForBytesWritten(1000);
    emit finished(exitCode);
}

// Merges values into the running settings and leaves other keys alone: {"a":1,"b":2} with
// {"a":null,"b":3} becomes {"b":3}.
void ProviderSession::recordSettings(const Json& values)
{
    Json& settings = m_state["settings"];
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.value().is_null())
            settings.erase(it.key());
        else
            settings[it.key()] = it.key() == "token" && it.value().is_string()
                                     ? Json(tokenDigest(it.value().get<std::string>()))
                                     : it.value();
    }
}

void ProviderSession::writeState()
{
    if (m_statePath.isEmpty())
        return;
    // QSaveFile writes to a temporary file and renames it on commit, so a reader finds the old
    // state or the new one, not half of one.
    QSaveFile file(m_statePath);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Unreadable messages are kept as raw bytes that may not be valid UTF-8; a strict dump would
    // throw on them.
    const std::string bytes = m_state.dump(2, ' ', false, Json::error_handler_t::replace);
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    (void)file.commit();
}

} // namespace velmor::standins
