#include "platform/url_launcher_plugin.h"

#include "app/foundation/async/completer.h"
#include "app/foundation/files/bounded_read.h"
#include "app/foundation/time/clock.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>

#include <utility>

namespace velmor::platform {

namespace {

using app::BoundedRead;

// A desktop's list or entry: a few kilobytes, never read from a device or a pipe in its place.
BoundedRead readDesktopFile(const QString& path)
{
    return app::readBoundedFile(path, qint64{1} << 20);
}

// Reads the values of `mime` in the given sections of an ini-like file ("key=a;b;").
bool iniListsEntry(const QString& path, const QStringList& sections, const QString& mime)
{
    const BoundedRead file = readDesktopFile(path);
    if (!file.read())
        return false;
    QTextStream in(file.bytes);
    bool inSection = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            inSection = sections.contains(line.mid(1, line.size() - 2));
            continue;
        }
        if (!inSection)
            continue;
        const auto equals = line.indexOf(u'=');
        if (equals <= 0 || line.left(equals).trimmed() != mime)
            continue;
        const auto apps = line.mid(equals + 1).split(u';', Qt::SkipEmptyParts);
        for (const auto& app : apps) {
            if (!app.trimmed().isEmpty())
                return true;
        }
    }
    return false;
}

// Whether a desktop entry declares the MIME type in its MimeType list.
bool desktopEntryDeclares(const QString& path, const QString& mime)
{
    const BoundedRead file = readDesktopFile(path);
    if (!file.read())
        return false;
    QTextStream in(file.bytes);
    bool inEntry = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (inEntry && line.startsWith(QLatin1String("MimeType="))) {
            const auto types = line.mid(9).split(u';', Qt::SkipEmptyParts);
            return types.contains(mime);
        }
    }
    return false;
}

// Runs the opener program on the link: true when it exits with status 0, or is still
// running after `bound`; false when it cannot start, crashes or exits otherwise. A process
// still running after the bound lives on by itself and is deleted once it ends.
QCoro::Task<bool> runOpenerProgram(QString program, QString link, std::chrono::milliseconds bound)
{
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments({link});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    app::Completer<bool> outcome;
    QObject::connect(process, &QProcess::finished, process, [process, outcome](int code, QProcess::ExitStatus status) mutable {
        outcome.complete(status == QProcess::NormalExit && code == 0);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, outcome](QProcess::ProcessError error) mutable {
        if (error != QProcess::FailedToStart)
            return;
        outcome.complete(false);
        process->deleteLater();
    });
    const app::TimerHandle deadline = app::clock().singleShot(bound, [outcome]() mutable { outcome.complete(true); });
    process->start();
    const bool opened = co_await outcome;
    co_return opened;
}

} // namespace

UrlLauncherPlugin::UrlLauncherPlugin()
    : UrlLauncherPlugin(Config{})
{
}

UrlLauncherPlugin::UrlLauncherPlugin(Config config)
    : m_config(std::move(config))
{
    if (m_config.configFolders.isEmpty()) {
        m_config.configFolders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    }
    if (m_config.applicationFolders.isEmpty()) {
        m_config.applicationFolders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    }
    // Without a desktop (the offscreen and minimal platforms) there is no opener to ask:
    // links go to QDesktopServices and the handlers the app gave it.
    const QString platform = QGuiApplication::platformName();
    const bool desktop = !platform.isEmpty() && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    if (m_config.openerProgram.isEmpty() && desktop)
        m_config.openerProgram = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
}

QString UrlLauncherPlugin::schemeOf(const QString& url)
{
    // The scheme must be the first thing in the text: QUrl would otherwise accept a
    // relative reference and report no scheme, or skip leading blanks.
    static const QRegularExpression kScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (!kScheme.match(url).hasMatch())
        return {};
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return {};
    return parsed.scheme().toLower();
}

bool UrlLauncherPlugin::hasSchemeHandler(const QString& scheme) const
{
    if (scheme.isEmpty())
        return false;
    const QString mime = QStringLiteral("x-scheme-handler/") + scheme;
    const QStringList associationSections{QStringLiteral("Default Applications"),
                                          QStringLiteral("Added Associations")};
    for (const auto& folder : m_config.configFolders) {
        if (iniListsEntry(QDir(folder).filePath(QStringLiteral("mimeapps.list")), associationSections, mime))
            return true;
    }
    for (const auto& folder : m_config.applicationFolders) {
        const QDir dir(folder);
        if (iniListsEntry(dir.filePath(QStringLiteral("mimeapps.list")), associationSections, mime))
            return true;
        if (iniListsEntry(dir.filePath(QStringLiteral("mimeinfo.cache")), {QStringLiteral("MIME Cache")}, mime))
            return true;
        const auto entries = dir.entryList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable);
        for (const auto& entry : entries) {
            if (desktopEntryDeclares(dir.filePath(entry), mime))
                return true;
        }
    }
    return false;
}

QCoro::Task<bool> UrlLauncherPlugin::canLaunch(QString url)
{
    const QString scheme = schemeOf(url);
    if (scheme.isEmpty())
        co_return false;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
        co_return true;
    co_return hasSchemeHandler(scheme);
}

QCoro::Task<bool> UrlLauncherPlugin::launch(QString url)
{
    if (schemeOf(url).isEmpty())
        co_return false;
    const QUrl parsed(url, QUrl::StrictMode);
    if (m_config.opener)
        co_return m_config.opener(parsed);
    if (m_config.openerProgram.isEmpty())
        co_return QDesktopServices::openUrl(parsed);
    auto opening = runOpenerProgram(m_config.openerProgram, parsed.toString(QUrl::FullyEncoded), m_config.openerBound);
    co_return co_await std::move(opening);
}

} // namespace velmor::platform
