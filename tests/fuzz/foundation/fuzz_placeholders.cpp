// Placeholders are filled into texts and links that come from the service. The filler must
// agree with its pattern definition on every input.
#include "app/foundation/text/ecma_pattern.h"
#include "app/foundation/text/placeholders.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmor::app;
    if (size > 4096)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The values cover odd cases: an empty one, a name that holds a brace, and a value that itself
    // looks like a placeholder, which shows up a filler that scans its own output again.
    static const PlaceholderValues builtIns{{QStringLiteral("name"), QStringLiteral("Ann")},
                                            {QStringLiteral("token"), QString()},
                                            {QStringLiteral("{x"), QStringLiteral("{{name}}")}};
    const QString filled = fillPlaceholders(text, builtIns);

    static const EcmaPattern definition(QStringLiteral("{{2,}.*?}{2,}"));
    const QString expected = definition.replaceAll(text, [](const QRegularExpressionMatch& m) {
        const QString whole = m.captured(0);
        // Two braces go from each end however many matched: "{{{x}}" has 6 characters, so mid(2,
        // 2) gives "{x", and "{{}}" gives an empty name.
        const QString name = whole.mid(2, whole.size() - 4);
        // Checking contains first leaves unknown placeholders as typed, while "{{token}}", known
        // but empty, disappears.
        return builtIns.contains(name) ? builtIns.value(name) : whole;
    });
    if (filled != expected)
        __builtin_trap();
    return 0;
}
