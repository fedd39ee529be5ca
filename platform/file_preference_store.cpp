/*
 * Keeps preferences in memory as a sorted map and mirrors them in one JSON file. Reads are
 * answered from m_values alone; the file is read by the constructor and reload(). setValue() and
 * remove() build a changed copy, write it whole through save(), and adopt it only if the write
 * succeeded, so a failed write leaves the values in memory as they were. load() moves a file it
 * cannot use aside, and save() refuses to write while that move has failed.
 */
#include "platform/file_preference_store.h"

#include "platform/json_file.h"

#include <QFile>

#include <cmath>

namespace velmor::platform {

namespace {

using Json = nlohmann::ordered_json;
using Value = engine::plugins::PreferenceStore::Value;

std::string toUtf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // The size is passed explicitly, so a NUL character inside the text does not cut it short.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

Json toJson(const Value& value)
{
    struct Visitor {
        Json operator()(bool v) const { return v; }
        Json operator()(qint64 v) const { return static_cast<std::int64_t>(v); }
        // Stays a JSON real even when whole: 3.0 is written as "3.0" and so comes back as a
        // double, not a qint64.
        Json operator()(double v) const { return v; }
        Json operator()(const QString& v) const { return toUtf8(v); }
        Json operator()(const QStringList& v) const
        {
            Json list = Json::array();
            for (const QString& item : v)
                list.push_back(toUtf8(item));
            return list;
        }
    };
    return std::visit(Visitor{}, value);
}

// A member that is none of the stored forms (null, a nested object, a mixed array) was not
// written by this store; it is skipped rather than guessed at.
std::optional<Value> fromJson(const Json& json)
{
    if (json.is_boolean())
        return Value(json.get<bool>());
    if (json.is_number_integer()) {
        // Integers above INT64_MAX do not fit a qint64: 9223372036854775807 is accepted,
        // 9223372036854775808 is skipped instead of turning negative.
        if (json.is_number_unsigned() && json.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return Value(static_cast<qint64>(json.get<std::int64_t>()));
    }
    if (json.is_number_float())
        return Value(json.get<double>());
    if (json.is_string())
        return Value(fromUtf8(json.get<std::string>()));
    if (json.is_array()) {
        QStringList list;
        for (const Json& item : json) {
            // One item that is not a string rejects the whole list; an empty array gives an empty
            // list.
            if (!item.is_string())
                return std::nullopt;
            list.push_back(fromUtf8(item.get<std::string>()));
        }
        return Value(list);
    }
    return std::nullopt;
}

} // namespace

FilePreferenceStore::FilePreferenceStore(QString filePath) : m_filePath(std::move(filePath))
{
    (void)load();
}

std::optional<Value> FilePreferenceStore::value(const QString& key) const
{
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

bool FilePreferenceStore::containsKey(const QString& key) const
{
    return m_values.count(key) != 0;
}

QStringList FilePreferenceStore::keys() const
{
    // The keys come out in the map's sorted order, not in the order they were set.
    QStringList result;
    for (const auto& entry : m_values)
        result.push_back(entry.first);
    return result;
}

QCoro::Task<bool> FilePreferenceStore::setValue(QString key, Value value)
{
    // A real that JSON cannot hold would come back as something else.
    if (const double* real = std::get_if<double>(&value); real && !std::isfinite(*real))
        co_return false;
    auto next = m_values;
    next[key] = std::move(value);
    if (!save(next))
        co_return false;
    m_values = std::move(next);
    co_return true;
}

QCoro::Task<bool> FilePreferenceStore::remove(QString key)
{
    // Removing an absent key counts as success and leaves the file untouched.
    if (m_values.count(key) == 0)
        co_return true;
    auto next = m_values;
    next.erase(key);
    if (!save(next))
        co_return false;
    m_values = std::move(next);
    co_return true;
}

QCoro::Task<bool> FilePreferenceStore::reload()
{
    co_return load();
}

// Returns true when m_values matches the file, a missing file counting as empty. On false the
// values held before stay in use, so a reload that is denied access loses nothing from memory.
bool FilePreferenceStore::load()
{
    const JsonFileRead read = readJsonFile(m_filePath);
    if (read.status == FileStatus::Missing) {
        m_values.clear();
        return true;
    }
    if (read.status == FileStatus::AccessDenied)
        return false;
    // Valid JSON whose top level is not an object, such as [1], is treated as damaged too.
    if (read.status != FileStatus::Ok || !read.value.is_object()) {
        // Its values cannot be read back; keep the file aside for a look rather than let the
        // next write replace it. Until it is aside, nothing is written over it.
        const QString aside = m_filePath + QStringLiteral(".damaged");
        // QFile::rename does not overwrite, so an earlier ".damaged" file must go first; only the
        // latest one is kept.
        QFile::remove(aside);
        m_damagedInPlace = !QFile::rename(m_filePath, aside);
        if (m_damagedInPlace)
            qWarning("damaged preferences cannot be moved aside: %s", qPrintable(m_filePath));
        else
            qWarning("damaged preferences moved to %s", qPrintable(aside));
        return false;
    }
    m_damagedInPlace = false;
    std::map<QString, Value> values;
    for (const auto& [name, member] : read.value.items()) {
        // A skipped member is also gone from the file after the next save(), which writes only
        // what m_values holds.
        if (auto converted = fromJson(member))
            values.emplace(fromUtf8(name), std::move(*converted));
    }
    // Replaced in one step after the whole file is converted, so keys no longer in the file
    // disappear.
    m_values = std::move(values);
    return true;
}

bool FilePreferenceStore::save(const std::map<QString, Value>& values) const
{
    // Writing now would destroy the damaged file that could not be moved aside.
    if (m_damagedInPlace)
        return false;
    Json document = Json::object();
    for (const auto& [key, value] : values)
        document[toUtf8(key)] = toJson(value);
    return writeJsonFile(m_filePath, document, /*ownerOnly=*/true) == FileStatus::Ok;
}

} // namespace velmor::platform
