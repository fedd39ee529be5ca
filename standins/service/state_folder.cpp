/*
 * Keeps the modules' states in one versioned JSON file and skips writes that would change nothing.
 * load() tests the file step by step and answers an empty object at the first failure, and save()
 * compares the new text with the one last read or written before it touches the disk. The mutex
 * covers that remembered text and the write together, so two saves cannot mix.
 */
#include "standins/service/state_folder.h"

#include "app/foundation/files/whole_file.h"
#include "app/foundation/text/bounded_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <iostream>

namespace velmor::standins {
namespace {

constexpr int kVersion = 1;

QString pathText(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

} // namespace

StateFolder::StateFolder(std::filesystem::path folder) : m_folder(std::move(folder)) {}

StateFolder::Json StateFolder::load()
{
    const QString path = pathText(file());
    const QFileInfo info(path);
    if (!info.exists())
        return Json::object();
    const auto setAside = [&path](const std::string& why) {
        std::cerr << "velmor-service: the state in " << path.toStdString() << " is not restored: " << why
                  << std::endl;
        return Json::object();
    };
    if (!info.isFile())
        return setAside("not a regular file");
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly))
        return setAside(input.errorString().toStdString());
    // One byte more than the limit is asked for, so a larger file shows itself without being read
    // whole; one of exactly the limit passes.
    const QByteArray bytes = input.read(static_cast<qint64>(kStateFileLimit) + 1);
    if (bytes.size() > static_cast<qsizetype>(kStateFileLimit))
        return setAside("larger than the limit");
    const app::BoundedJsonParse parsed =
        app::parseBoundedJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!parsed.ok())
        return setAside(parsed.message);
    const Json& state = *parsed.value;
    if (!state.is_object() || state.value("version", Json()) != kVersion || !state.contains("modules")
        || !state["modules"].is_object())
        return setAside("not a state of this service");
    const std::lock_guard lock(m_mutex);
    // Dumped again, not kept as read, so that save() compares texts in one formatting.
    m_written = state.dump();
    return state["modules"];
}

bool StateFolder::save(const Json& modules)
{
    const Json state{{"version", kVersion}, {"modules", modules}};
    const std::string text = state.dump();
    const std::lock_guard lock(m_mutex);
    if (text == m_written)
        return true;
    const QString folder = pathText(m_folder);
    if (!QDir().mkpath(folder)
        || !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        std::cerr << "velmor-service: cannot make the state folder " << folder.toStdString() << std::endl;
        return false;
    }
    QString error;
    if (!app::saveWholeFile(pathText(file()), QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                            QFileDevice::ReadOwner | QFileDevice::WriteOwner, &error)) {
        std::cerr << "velmor-service: the state was not written: " << error.toStdString() << std::endl;
        return false;
    }
    // Remembered only after a successful write, so a failed save is tried again with the same
    // states.
    m_written = text;
    return true;
}

} // namespace velmor::standins
