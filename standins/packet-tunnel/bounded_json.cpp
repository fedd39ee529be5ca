/*
 * Turns bytes into a JSON value or an Error, counting the open objects and arrays during the parse
 * so that input nested too deep stops the parser on the way.
 */
#include "standins/packet-tunnel/bounded_json.h"

#include <stdexcept>

namespace velmor::standins {

namespace {

struct TooDeep : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Error parserError(int code, const QString& message, std::size_t offset)
{
    Error error{QString::fromLatin1(kJsonParserDomain), code, message, {}};
    error.userInfo[QStringLiteral("description")] = message;
    error.userInfo[QStringLiteral("offset")] = QString::number(offset);
    return error;
}

} // namespace

std::variant<Json, Error> parseBoundedJson(QByteArrayView bytes)
{
    int depth = 0;
    const Json::parser_callback_t bound = [&depth](int, Json::parse_event_t event, Json&) {
        if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) {
            // Level 512 passes; the bracket that would open level 513 throws out of Json::parse.
            if (++depth > kMaxJsonDepth)
                throw TooDeep("nesting deeper than 512 levels");
        } else if (event == Json::parse_event_t::object_end || event == Json::parse_event_t::array_end) {
            // Closing a level gives it back, so siblings as in [[],[]] reach depth 2, not 3.
            --depth;
        }
        // True keeps the parsed value; false would drop it from the result.
        return true;
    };
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    try {
        return Json::parse(begin, end, bound, /*allow_exceptions=*/true);
    } catch (const Json::parse_error& error) {
        // parse_error derives from Json::exception, so it has to be caught first; it is the one
        // that carries a byte offset.
        return parserError(error.id, QString::fromUtf8(error.what()), error.byte);
    } catch (const Json::exception& error) {
        // A number too large for a double is reported as out of range, not as a parse error.
        return parserError(error.id, QString::fromUtf8(error.what()), 0);
    } catch (const TooDeep& error) {
        return parserError(1, QString::fromUtf8(error.what()), 0);
    }
}

} // namespace velmor::standins
