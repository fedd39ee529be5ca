/*
 * Turns analytics calls into timestamped JSON lines and appends them to a local file. The public
 * calls build a JSON object, with toJson and mapToJson converting nested values, and hand it to
 * record, which queues its text in m_pending and has flushPending write the queue from the oldest
 * line on. A line leaves the queue once it is written, so after a failed write the next call tries
 * it again first. No call suspends, so the attempt is over when it returns. The queue has no lock:
 * calls must not overlap on different threads.
 */
#include "platform/local_analytics_recorder.h"

#include "platform/private_files.h"

#include "app/foundation/files/whole_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmor::platform {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// JSON names are strings, so a key of another type takes its JSON text as its name: the integer 7
// becomes "7". If the text key "7" is there too, both share one entry and the later in map order
// stays.
nlohmann::ordered_json mapToJson(const EncodableMap& map)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [key, value] : map) {
        const std::string* name = key.getIf<std::string>();
        object[name ? *name : LocalAnalyticsRecorder::toJson(key).dump()] = LocalAnalyticsRecorder::toJson(value);
    }
    return object;
}

// Missing text becomes JSON null, which keeps it apart from a value set to an empty string.
nlohmann::ordered_json optionalText(const std::optional<std::string>& text)
{
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

} // namespace

LocalAnalyticsRecorder::LocalAnalyticsRecorder(QString filePath, qint64 maxFileBytes)
    : m_filePath(std::move(filePath)), m_maxFileBytes(maxFileBytes)
{
}

// The type the value holds picks the overload; lists and maps come back here for their items, so
// the recursion is as deep as the nesting.
LocalAnalyticsRecorder::Record LocalAnalyticsRecorder::toJson(const EncodableValue& value)
{
    struct Visitor {
        Record operator()(std::monostate) const { return nullptr; }
        Record operator()(bool v) const { return v; }
        Record operator()(std::int32_t v) const { return v; }
        Record operator()(std::int64_t v) const { return v; }
        Record operator()(double v) const { return v; }
        Record operator()(const std::string& v) const { return v; }
        // Bytes stay a binary value, which dump writes as an object: the bytes 1 and 2 give
        // {"bytes":[1,2],"subtype":null}.
        Record operator()(const std::vector<std::uint8_t>& v) const { return Record::binary(v); }
        Record operator()(const EncodableList& v) const
        {
            Record list = Record::array();
            for (const EncodableValue& item : v)
                list.push_back(toJson(item));
            return list;
        }
        Record operator()(const EncodableMap& v) const { return mapToJson(v); }
    };
    return std::visit(Visitor{}, static_cast<const engine::EncodableVariant&>(value));
}

bool LocalAnalyticsRecorder::record(Record entry)
{
    if (m_filePath.isEmpty())
        return true;
    Record line = Record::object();
    // Ordered JSON keeps the order of insertion, so the time comes first in the line.
    line["time"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    for (auto& [key, value] : entry.items())
        line[key] = value;
    std::string text;
    try {
        // Indent -1 keeps the text on one line, with line breaks inside strings escaped, so the
        // newline added below is what ends a record. Invalid UTF-8 is replaced instead of
        // throwing.
        text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    text.push_back('\n');
    m_pending.push_back(std::move(text));
    // The 65th waiting line pushes out the oldest, which bounds the memory used while the file
    // cannot be written.
    if (m_pending.size() > kMostPending)
        m_pending.pop_front();
    return flushPending();
}

bool LocalAnalyticsRecorder::flushPending()
{
    if (!makePrivatePath(QFileInfo(m_filePath).absolutePath()))
        return false;
    while (!m_pending.empty()) {
        const std::string& text = m_pending.front();
        const auto size = static_cast<qint64>(text.size());
        // Looked up afresh for each line, since the turn before may have grown or moved the file.
        const QFileInfo current(m_filePath);
        // With the default cap of 524288 bytes, a file of 524200 still takes a line of 88 bytes
        // but is moved first for one of 89. An empty file is not moved, so a line longer than the
        // cap is written too.
        if (current.exists() && current.size() > 0 && current.size() + size > m_maxFileBytes) {
            const QString older = m_filePath + QStringLiteral(".1");
            // QFile::rename does not overwrite, so the older file has to go first.
            QFile::remove(older);
            if (!QFile::rename(m_filePath, older))
                return false;
        }
        QFile file(m_filePath);
        if (!openOwnerOnly(file, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        // A record goes in whole or waits for the next try: a full disk leaves no cut line.
        if (!app::appendWhole(file, QByteArrayView(text.data(), size)))
            return false;
        // `text` refers to this element and must not be used after it is popped.
        m_pending.pop_front();
    }
    return true;
}

QCoro::Task<bool> LocalAnalyticsRecorder::logEvent(std::string name, EncodableMap parameters)
{
    // The nested braces become an object, not an array, because each inner pair starts with a
    // string.
    co_return record({{"kind", "event"}, {"name", name}, {"parameters", mapToJson(parameters)}});
}

QCoro::Task<bool> LocalAnalyticsRecorder::setDefaultEventParameters(EncodableMap parameters)
{
    // Only noted in the file: the defaults are not merged into events logged later.
    co_return record({{"kind", "default_parameters"}, {"parameters", mapToJson(parameters)}});
}

QCoro::Task<bool> LocalAnalyticsRecorder::setUserProperty(std::string name, std::optional<std::string> value)
{
    co_return record({{"kind", "user_property"}, {"name", name}, {"value", optionalText(value)}});
}

QCoro::Task<bool> LocalAnalyticsRecorder::setUserId(std::optional<std::string> id)
{
    co_return record({{"kind", "user_id"}, {"value", optionalText(id)}});
}

QCoro::Task<bool> LocalAnalyticsRecorder::setSessionTimeout(std::int64_t minutes)
{
    co_return record({{"kind", "session_timeout"}, {"minutes", minutes}});
}

QCoro::Task<bool> LocalAnalyticsRecorder::logBeginCheckout(double value, std::string currency,
                                                           std::vector<engine::plugins::AnalyticsItem> items,
                                                           std::optional<std::string> coupon)
{
    // What is absent (an item's category or id, the coupon) is left out, not written empty.
    Record list = Record::array();
    for (const auto& item : items) {
        Record entry = Record::object();
        entry["currency"] = item.currency;
        if (item.category)
            entry["item_category"] = *item.category;
        entry["item_category2"] = item.category2;
        if (item.id)
            entry["item_id"] = *item.id;
        entry["item_name"] = item.name;
        entry["item_variant"] = item.variant;
        entry["price"] = item.price;
        entry["quantity"] = item.quantity;
        list.push_back(std::move(entry));
    }
    Record checkout{{"kind", "begin_checkout"}, {"value", value}, {"currency", currency}, {"items", list}};
    if (coupon)
        checkout["coupon"] = *coupon;
    co_return record(std::move(checkout));
}

} // namespace velmor::platform
