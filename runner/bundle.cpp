/*
 * Reads an application folder's two JSON files once, at construction, and answers lookups from
 * memory. Paths are put together from the folder without checking that they exist.
 */
#include "runner/bundle.h"

#include "app/foundation/files/bounded_read.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <variant>

namespace velmor::runner {

namespace {

standins::Json readObject(const QString& path)
{
    // The bundle's own small property list: never read whole from a device or a pipe.
    const app::BoundedRead file = app::readBoundedFile(path, qint64{1} << 20);
    // A failed read, broken JSON and JSON that is not an object (a list, say) all end as an empty
    // object, so lookups need no error case.
    if (!file.read())
        return standins::Json::object();
    auto parsed = standins::parseBoundedJson(file.bytes);
    auto* object = std::get_if<standins::Json>(&parsed);
    return object && object->is_object() ? *object : standins::Json::object();
}

QString stringMember(const standins::Json& object, const QString& key)
{
    // A member of another type, such as a number, counts as absent.
    const auto found = object.find(key.toStdString());
    return found != object.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

} // namespace

// The folder is declared before the two objects in the class, so it is initialised first; both
// initialisers read it.
Bundle::Bundle(QString executableDir)
    : m_executableDir(std::move(executableDir)),
      m_info(readObject(QDir(m_executableDir).filePath(QStringLiteral("Info.json")))),
      m_strings(readObject(QDir(m_executableDir).filePath(QStringLiteral("Resources/Localizable.json"))))
{
}

const Bundle& Bundle::main()
{
    // Built on the first call and kept, so the application object must exist by then; later
    // changes to the files are not seen.
    static const Bundle bundle(QCoreApplication::applicationDirPath());
    return bundle;
}

QString Bundle::privateFrameworksPath() const { return QDir(m_executableDir).filePath(QStringLiteral("Frameworks")); }

QString Bundle::builtInPlugInsPath() const { return QDir(m_executableDir).filePath(QStringLiteral("PlugIns")); }

QString Bundle::bundleIdentifier() const { return stringMember(m_info, QStringLiteral("CFBundleIdentifier")); }

QString Bundle::localizedString(const QString& key, const QString& fallback) const
{
    // An entry that is present but empty is returned as it is; the fallback is not used for it.
    const auto found = m_strings.find(key.toStdString());
    return found != m_strings.end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                          : fallback;
}

} // namespace velmor::runner
