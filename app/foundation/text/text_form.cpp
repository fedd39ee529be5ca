/*
 * Turns values into readable text by appending to a single string. Values without children are
 * written directly; lists and maps are walked with an explicit stack that remembers where to
 * resume in each open container. The optional readers sit on top and sort out missing and null
 * values before asking for the text, so that null does not reach them as the word "null".
 */
#include "app/foundation/text/text_form.h"

#include "app/foundation/text/real_format.h"

#include <vector>

namespace velmor::app {
namespace {

// A scalar or the bytes of a binary value; false for a list or a map.
bool appendLeaf(QString& out, const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null: out += QLatin1String("null"); return true;
    case Json::value_t::boolean: out += value.get<bool>() ? QLatin1String("true") : QLatin1String("false"); return true;
    case Json::value_t::number_integer: out += QString::number(value.get<std::int64_t>()); return true;
    case Json::value_t::number_unsigned: out += QString::number(value.get<std::uint64_t>()); return true;
    case Json::value_t::number_float: out += formatReal(value.get<double>()); return true;
    case Json::value_t::string: out += toQString(value.get_ref<const std::string&>()); return true;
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
        return true;
    }
    case Json::value_t::discarded: out += QLatin1String("null"); return true;
    case Json::value_t::array:
    // Nothing has been appended at this point, so the caller can open the container itself.
    case Json::value_t::object: return false;
    }
    return true;
}

// Lists and maps are walked with a stack of their own, so a value nested however deep
// costs memory in proportion, never the call stack.
void append(QString& out, const Json& value)
{
    if (appendLeaf(out, value))
        return;
    // A container being written and its next element. Both refer into the caller's value, which
    // must not change during the walk.
    struct Open {
        const Json* container;
        Json::const_iterator next;
    };
    std::vector<Open> open;
    const auto enter = [&out, &open](const Json& container) {
        // An empty container needs no special case: the loop finds it at its end at once and
        // closes it, giving "[]" or "{}".
        out += container.is_array() ? QLatin1Char('[') : QLatin1Char('{');
        open.push_back({&container, container.cbegin()});
    };
    enter(value);
    while (!open.empty()) {
        // A reference into the vector: entering a nested container may reallocate it, so that call
        // has to stay the last step of the loop.
        Open& top = open.back();
        if (top.next == top.container->cend()) {
            out += top.container->is_array() ? QLatin1Char(']') : QLatin1Char('}');
            open.pop_back();
            continue;
        }
        if (top.next != top.container->cbegin())
            out += QLatin1String(", ");
        // Moves past the element before a nested container is entered, so the parent goes on with
        // the following one when it is on top again. A map of "a" to the list 1, 2 gives "{a: [1,
        // 2]}".
        const auto element = top.next++;
        if (top.container->is_object()) {
            out += toQString(element.key());
            out += QLatin1String(": ");
        }
        if (!appendLeaf(out, *element))
            enter(*element);
    }
}

} // namespace

QString textForm(const Json& value)
{
    // The same text as the general path gives for a string, without going through a second buffer.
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
    // Only JSON null counts as no value; an empty string is still a text.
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
