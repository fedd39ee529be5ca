#include "app/foundation/text/text_form.h"

#include "app/foundation/text/real_format.h"

namespace velmor::app {
namespace {

void append(QString& out, const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null: out += QLatin1String("null"); break;
    case Json::value_t::boolean: out += value.get<bool>() ? QLatin1String("true") : QLatin1String("false"); break;
    case Json::value_t::number_integer: out += QString::number(value.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += QString::number(value.get<std::uint64_t>()); break;
    case Json::value_t::number_float: out += formatReal(value.get<double>()); break;
    case Json::value_t::string: out += toQString(value.get_ref<const std::string&>()); break;
    case Json::value_t::array: {
        out += QLatin1Char('[');
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            append(out, element);
        }
        out += QLatin1Char(']');
        break;
    }
    case Json::value_t::object: {
        out += QLatin1Char('{');
        bool first = true;
        for (const auto& [key, element] : value.items()) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            out += toQString(key);
            out += QLatin1String(": ");
            append(out, element);
        }
        out += QLatin1Char('}');
        break;
    }
    case Json::value_t::binary: {
        // Bytes read as a list of numbers, like any other list.
        out += QLatin1Char('[');
        bool first = true;
        for (const auto byte : value.get_binary()) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            out += QString::number(byte);
        }
        out += QLatin1Char(']');
        break;
    }
    case Json::value_t::discarded: out += QLatin1String("null"); break;
    }
}

} // namespace

QString textForm(const Json& value)
{
    if (value.is_string())
        return toQString(value.get_ref<const std::string&>());
    QString out;
    append(out, value);
    return out;
}

QString textForm(double value)
{
    return formatReal(value);
}

QString textForm(qint64 value)
{
    return QString::number(value);
}

QString textForm(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

std::optional<QString> optionalTextForm(const Json* value)
{
    if (value == nullptr || value->is_null())
        return std::nullopt;
    return textForm(*value);
}

std::optional<QString> textOfKey(const Json& map, std::string_view key)
{
    if (!map.is_object())
        return std::nullopt;
    const auto it = map.find(key);
    if (it == map.end())
        return std::nullopt;
    return optionalTextForm(&*it);
}

} // namespace velmor::app
