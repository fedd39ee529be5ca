/*
 * Turns an id of any JSON kind into a number: its text form is parsed as an integer, and text that
 * does not parse is folded into a number from its code units.
 */
#include "app/content/model/notifications/notification_ids.h"

#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"

namespace velmor::app {
namespace {

constexpr qint64 kChunkMask = (qint64(1) << 43) - 1;
constexpr qint64 kSumMask = (qint64(1) << 51) - 1;

} // namespace

qint64 notificationIdFromText(const QString& text, qint64 modulus)
{
    QString digits;
    qint64 sum = 0;
    // For "ab" the units 97 and 98 give the digits "9798"; too short for a chunk, they are added
    // after the loop, so the id is 9798.
    for (const QChar unit : text) {
        digits += QString::number(unit.unicode());
        if (digits.size() > 11) {
            sum = (sum + (parseInteger(digits).value_or(0) & kChunkMask)) & kSumMask;
            digits.clear();
        }
    }
    if (!digits.isEmpty())
        sum = (sum + parseInteger(digits).value_or(0)) & kSumMask;
    const qint64 rest = sum % modulus;
    return rest < 0 ? rest + modulus : rest;
}

qint64 notificationIdOfText(const QString& text)
{
    if (const std::optional<qint64> number = parseInteger(text))
        return *number;
    return notificationIdFromText(text, kNotificationIdModulus);
}

qint64 notificationIdOf(const Json& id)
{
    return notificationIdOfText(textForm(id));
}

} // namespace velmor::app
