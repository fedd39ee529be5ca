#include "runner/helper_installation.h"

#include <QProcess>

namespace velmor::runner {

QString XPCError::description() const
{
    switch (kind) {
    case Kind::HelperInstallation:
        return QStringLiteral("Helper installation error. ") + message;
    case Kind::HelperConnection:
        return QStringLiteral("Helper connection error. ") + message;
    case Kind::Unknown:
        break;
    }
    return QStringLiteral("Unknown error");
}

PrivilegeService::Outcome CommandPrivilegeService::run(const QString& program)
{
    QStringList command = m_prefix;
    command.append(program);
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(command.takeFirst(), command);
    if (!process.waitForStarted(-1))
        return {};
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit)
        return {true, -1, QStringLiteral("the installer crashed")};
    QString last;
    const QStringList lines = QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'));
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (!line->trimmed().isEmpty()) {
            last = line->trimmed();
            break;
        }
    }
    return {true, process.exitCode(), last};
}

std::optional<XPCError> installHelper(PrivilegeService& privileges, const QString& installer)
{
    const PrivilegeService::Outcome outcome = privileges.run(installer);
    const auto failure = [](QString message) {
        return XPCError{XPCError::Kind::HelperInstallation, std::move(message)};
    };
    if (!outcome.ran)
        return failure(QStringLiteral("Unable to get a valid empty authorization reference to load Helper daemon"));
    if (outcome.exitCode == 126 || outcome.exitCode == 127)
        return failure(QStringLiteral("Unable to get a valid loading authorization reference to load Helper daemon"));
    if (outcome.exitCode != 0)
        return failure(QStringLiteral("Error while installing the Helper: ") + outcome.lastErrorLine);
    return std::nullopt;
}

PrivilegeService& pkexecPrivileges()
{
    static CommandPrivilegeService* const service = new CommandPrivilegeService({QStringLiteral("pkexec")});
    return *service;
}

} // namespace velmor::runner
