// The ISO-8601 reader takes date texts straight from service replies and stored values.
// Besides not crashing, a text that reads as an instant must read back to that instant
// from its UTC form.
#include "app/foundation/text/iso8601.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmor::app;
    if (size > 4096)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    (void)readIso8601(text);
    (void)parseServerTime(QStringView(text));
    if (const auto value = tryParseDateTime(text)) {
        const QString iso = utcIsoText(*value);
        const auto back = tryParseDateTime(iso);
        if (!back || back->microsecondsSinceEpoch() != value->microsecondsSinceEpoch() || !back->isUtc())
            __builtin_trap();
        (void)localDateTimeText(*value);
        (void)textForm(*value);
    }
    return 0;
}
