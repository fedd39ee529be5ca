/*
 * Builds one record about the machine from small text files, whose paths the config gives, and
 * from QSysInfo. A missing or unreadable file becomes an empty text, and the parsers turn an empty
 * or unusable text into none or an empty string, so a gap in one source does not stop the rest.
 * Nothing is cached: each call of read() opens the files again, and deviceInfo() does so without
 * suspending.
 */
#include "platform/linux_device_info.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

namespace velmor::platform {

namespace {

QString readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most 64 KiB is taken, so a path set to something huge cannot fill memory.
    return QString::fromUtf8(file.read(64 * 1024));
}

QString unquote(QString value)
{
    value = value.trimmed();
    // The size check keeps a lone quote from counting as its own pair, since front and back are
    // then the same character.
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
        && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    // Shell escapes of the quoted form.
    value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    return value;
}

} // namespace

LinuxDeviceInfo::LinuxDeviceInfo() : LinuxDeviceInfo(Config{}) {}

LinuxDeviceInfo::LinuxDeviceInfo(Config config) : m_config(std::move(config)) {}

bool LinuxDeviceInfo::isDmiFiller(const QString& text)
{
    // The text is lower-cased before the comparison, so an entry added here must be lower-case to
    // match.
    static const QStringList kFillers{QStringLiteral("to be filled by o.e.m."), QStringLiteral("to be filled by oem"),
                                      QStringLiteral("system product name"),    QStringLiteral("system version"),
                                      QStringLiteral("default string"),         QStringLiteral("not applicable"),
                                      QStringLiteral("not specified"),          QStringLiteral("none"),
                                      QStringLiteral("o.e.m."),                 QStringLiteral("oem")};
    const QString value = text.trimmed().toLower();
    return value.isEmpty() || kFillers.contains(value);
}

std::optional<QString> LinuxDeviceInfo::parseMachineId(const QString& text)
{
    const QString id = text.trimmed().toLower();
    // The dashed UUID form, 36 characters long, is refused here as well.
    if (id.size() != 32)
        return std::nullopt;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')))
            return std::nullopt;
    }
    return id;
}

std::optional<QString> LinuxDeviceInfo::prettyHostName(const QString& machineInfo)
{
    const QString key = QStringLiteral("PRETTY_HOSTNAME=");
    for (const QString& line : machineInfo.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(key))
            continue;
        const QString value = unquote(trimmed.mid(key.size()));
        // An empty value does not end the search; a later line may still give a name.
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

QString LinuxDeviceInfo::dmi(const char* field) const
{
    // A filler reads like an absent field, so callers need only test for empty.
    const QString value = readSmallFile(QDir(m_config.dmiFolder).filePath(QString::fromLatin1(field))).trimmed();
    return isDmiFiller(value) ? QString() : value;
}

QString LinuxDeviceInfo::osVersion() const
{
    return m_config.osVersion ? m_config.osVersion() : QSysInfo::prettyProductName();
}

engine::plugins::DeviceInfoRecord LinuxDeviceInfo::read() const
{
    engine::plugins::DeviceInfoRecord record;
    const QString hostName = m_config.hostName ? m_config.hostName() : QSysInfo::machineHostName();
    record.computerName = prettyHostName(readSmallFile(m_config.machineInfoFile)).value_or(hostName);

    const QString vendor = dmi("sys_vendor");
    const QString product = dmi("product_name");
    const QString productVersion = dmi("product_version");
    const QString family = dmi("product_family");
    const QString board = dmi("board_name");
    // With a product name of "Default string" and a board name of "B550", the model is "B550"; it
    // is empty when both are missing or fillers.
    record.model = !product.isEmpty() ? product : board;

    for (const QString& path : m_config.machineIdFiles) {
        // Set on each pass, so it stays none when no file holds a well-formed id.
        record.systemGUID = parseMachineId(readSmallFile(path));
        if (record.systemGUID)
            break;
    }
    record.osVersion = osVersion();

    // A field without a value stays in the list as an empty text, so the set of keys does not vary
    // between machines.
    record.entries = {
        {QStringLiteral("computerName"), record.computerName},
        {QStringLiteral("hostName"), hostName},
        {QStringLiteral("model"), record.model},
        {QStringLiteral("vendor"), vendor},
        {QStringLiteral("productVersion"), productVersion},
        {QStringLiteral("productFamily"), family},
        {QStringLiteral("boardName"), board},
        {QStringLiteral("systemGUID"), record.systemGUID.value_or(QString())},
        {QStringLiteral("osVersion"), record.osVersion},
        {QStringLiteral("kernelVersion"), QSysInfo::kernelVersion()},
        {QStringLiteral("arch"), QSysInfo::currentCpuArchitecture()},
    };
    return record;
}

QCoro::Task<engine::plugins::DeviceInfoRecord> LinuxDeviceInfo::deviceInfo()
{
    co_return read();
}

std::optional<QString> LinuxDeviceInfo::marketingName(const QString& model) const
{
    // The table names phones and tablets; no computer identifier is in it.
    (void)model;
    return std::nullopt;
}

} // namespace velmor::platform
