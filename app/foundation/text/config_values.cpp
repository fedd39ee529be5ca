/*
 * Turns loosely typed settings into booleans, version orderings and JSON objects. The Json and
 * optional forms of `isTruthy` settle absent values and pass the text to the QStringView form,
 * which alone holds the accepted spellings. The QString decoder likewise wraps its text as JSON
 * and defers to the Json one.
 */
#include "app/foundation/text/config_values.h"

#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"

#include <QList>

#include <algorithm>
#include <vector>

namespace velmor::app {

bool isTruthy(QStringView value)
{
    return value.compare(u"true", Qt::CaseInsensitive) == 0 || value == u"1"
        || value.compare(u"on", Qt::CaseInsensitive) == 0;
}

bool isTruthy(const std::optional<QString>& value)
{
    return value && isTruthy(QStringView(*value));
}

bool isTruthy(const Json& value)
{
    // Null and discarded values are settled here, so the text that textForm gives for them never
    // matters.
    if (value.is_null() || value.is_discarded())
        return false;
    return isTruthy(QStringView(textForm(value)));
}

std::optional<int> compareDottedVersions(QStringView a, QStringView b)
{
    const auto groups = [](QStringView text) -> std::optional<std::vector<qint64>> {
        std::vector<qint64> out;
        for (const QStringView part : text.split(u'.')) {
            const auto value = parseInteger(part);
            if (!value)
                return std::nullopt;
            out.push_back(*value);
        }
        return out;
    };
    const auto ga = groups(a);
    const auto gb = groups(b);
    if (!ga || !gb)
        return std::nullopt;
    const std::size_t length = std::max(ga->size(), gb->size());
    // "1.2" against "1.2.0" fills the missing group with 0 and gives 0; "1.10" against "1.9" gives
    // 1, since 10 > 9 as integers.
    for (std::size_t k = 0; k < length; ++k) {
        const qint64 x = k < ga->size() ? (*ga)[k] : 0;
        const qint64 y = k < gb->size() ? (*gb)[k] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

Json decodeJsonObjectOrText(const Json& value)
{
    if (!value.is_string())
        return value;
    const auto& text = value.get_ref<const std::string&>();
    // Only the first byte is tested, so text with white space before the brace stays text.
    if (text.empty() || text.front() != '{')
        return value;
    std::optional<Json> decoded = parseJsonOrNone(text);
    if (!decoded || !decoded->is_object())
        return value;
    return std::move(*decoded);
}

Json decodeJsonObjectOrText(const QString& text)
{
    return decodeJsonObjectOrText(Json(toUtf8String(text)));
}

} // namespace velmor::app
