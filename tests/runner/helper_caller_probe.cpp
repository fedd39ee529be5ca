// A caller of the helper with whatever environment it is started with: connects to the
// helper's socket (the first argument), reads the greeting, hands over each installer path
// that follows and writes each reply's value as one line of JSON. Exits 1 when the helper
// cannot be reached or does not answer.
#include "standins/helper/helper_wire.h"
#include "standins/packet-tunnel/frame_codec.h"

#include <QCoreApplication>
#include <QLocalSocket>

#include <cstdio>
#include <optional>

namespace {

std::optional<velmor::standins::Json> nextFrame(QLocalSocket& socket, velmor::standins::FrameReader& reader)
{
    velmor::standins::Json frame;
    for (;;) {
        if (reader.next(frame) == velmor::standins::FrameReader::Result::Frame)
            return frame;
        if (!socket.waitForReadyRead(5000))
            return std::nullopt;
        reader.append(socket.readAll());
    }
}

} // namespace

int main(int argc, char** argv)
{
    const QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty())
        return 2;
    QLocalSocket socket;
    socket.connectToServer(arguments.front());
    if (!socket.waitForConnected(5000))
        return 1;
    velmor::standins::FrameReader reader(velmor::standins::kHelperMaxFrameBytes);
    if (!nextFrame(socket, reader))
        return 1;
    std::int64_t id = 0;
    for (const QString& installer : arguments.mid(1)) {
        socket.write(velmor::standins::encodeFrame(
            {{"id", ++id},
             {"selector", "inAppUpdateWithPath:processID:reply:"},
             {"args", velmor::standins::Json::array({installer.toStdString(), 1})}}));
        socket.flush();
        const std::optional<velmor::standins::Json> reply = nextFrame(socket, reader);
        if (!reply || !reply->contains("reply") || !(*reply)["reply"].is_array() || (*reply)["reply"].empty())
            return 1;
        std::printf("%s\n", (*reply)["reply"].at(0).dump().c_str());
    }
    std::fflush(stdout);
    return 0;
}
