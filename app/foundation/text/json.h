#pragma once
// The one map type of the app: insertion-ordered, assigning to an existing key keeps its
// place. Wire bodies, configuration and route arguments all travel as Json.
#include <QString>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace velmor::app {

using Json = nlohmann::ordered_json;

// Json strings hold UTF-8; these convert at the Qt boundary. Every character is kept, a
// leading U+FEFF too (the toolkit's reader takes it for a byte order mark and drops it).
[[nodiscard]] inline QString toQString(std::string_view utf8)
{
    if (utf8.starts_with("\xEF\xBB\xBF")) {
        QString text = QString::fromUtf8(utf8.data() + 3, static_cast<qsizetype>(utf8.size() - 3));
        text.prepend(QChar(0xFEFF));
        return text;
    }
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

[[nodiscard]] inline std::string toUtf8String(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A text that may be absent, as the wire writes it: the string, or null.
[[nodiscard]] inline Json optionalText(const std::optional<QString>& text)
{
    return text ? Json(toUtf8String(*text)) : Json(nullptr);
}

} // namespace velmor::app
