// Version bounds and web-contents replies come from the service. The input's first three
// lines are two versions and an app version; the whole input is also read as a reply's data
// (as JSON, and as the data's text). Version order must be a strict order, a range whose
// bounds read as the app version always holds it, and the records of a reply are always a
// list (of objects only, unless they came from a list text over HTTP).
#include "app/content/model/rules/content_rules.h"
#include "app/content/model/web/web_contents.h"
#include "app/foundation/text/bounded_json.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool onlyObjects(const velmor::app::Json& records)
{
    return std::all_of(records.begin(), records.end(), [](const velmor::app::Json& r) { return r.is_object(); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmor::app;
    if (size > 65536)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const QString text = QString::fromStdString(bytes);
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QString a = lines.value(0);
    const QString b = lines.value(1);
    const QString app = lines.value(2);

    if (isNewerVersion(a, b) && isNewerVersion(b, a))
        __builtin_trap();
    if (isNewerVersion(a, a) || compareVersions(a, b) != -compareVersions(b, a))
        __builtin_trap();
    if (parseVersion(a) == parseVersion(app) && isVersionOutOfRange(a, a, app))
        __builtin_trap();
    if (isVersionOutOfRange(a, b, app) && !isVersionOutOfRange(a, std::nullopt, app)
        && !isVersionOutOfRange(std::nullopt, b, app))
        __builtin_trap();

    if (const std::optional<Json> reply = parseJsonOrNone(bytes)) {
        const Json overHttp = webContentRecords(*reply, false);
        const Json overMessages = webContentRecords(*reply, true);
        if (!overHttp.is_array() || !overMessages.is_array() || !onlyObjects(overMessages))
            __builtin_trap();
        if (!reply->is_string() && !onlyObjects(overHttp))
            __builtin_trap();
    }
    if (!webContentRecords(Json(bytes), false).is_array() || !webContentRecords(Json(bytes), true).empty())
        __builtin_trap();
    return 0;
}
