/*
 * Turns parsed JSON frames into typed requests and replies, and turns away those that do not fit.
 * One constant table pairs each selector with its argument kinds; readHelperRequest looks the name
 * up there and argFits tests the values, so whoever gets a HelperRequest can read its args by
 * index and kind without testing them again. A client passes the first frame to greetingConforms
 * and later ones to readHelperReply.
 */
#include "standins/helper/helper_wire.h"

#include <limits>

namespace velmor::standins {

const std::vector<HelperSelector>& helperSelectors()
{
    using A = HelperArg;
    // Built on the first call and shared from then on. The closing "completion:" or "reply:" of a
    // name stands for the answer and has no argument: "access:completion:" has two colons and one
    // kind. The kinds follow the order of the values in "args".
    static const std::vector<HelperSelector> table = {
        {"exitHelper", {}},
        {"getVersionWithCompletion:", {}},
        {"access:completion:", {A::Text}},
        {"tunnelInit:deviceApp:deviceName:deviceBrand:deviceModel:deviceOsVersion:completion:",
         {A::Text, A::Text, A::Text, A::Text, A::Text, A::Text}},
        {"getTunnelVersion:completion:", {A::Text}},
        {"iosOn:tlsMode:dnsMode:useProxy:completion:", {A::Text, A::Text, A::Text, A::Boolean}},
        {"iosOff:completion:", {A::Text}},
        {"setHive:ip:port:hive:dnsProtocol:uploadSpeedLimit:downloadSpeedLimit:ipv6Enable:completion:",
         {A::Text, A::Text, A::Text, A::Text, A::Text, A::Text, A::Text, A::Text}},
        {"setToken:app:uid:token:device:version:completion:", {A::Text, A::Text, A::Text, A::Text, A::Text, A::Text}},
        {"setForce:state:completion:", {A::Text, A::Text}},
        {"setRule:rules:completion:", {A::Text, A::Text}},
        {"inAppUpdateWithPath:processID:reply:", {A::Text, A::Int32}},
    };
    return table;
}

namespace {

bool argFits(const Json& value, HelperArg kind)
{
    switch (kind) {
    case HelperArg::Text:
        return value.is_string();
    case HelperArg::Boolean:
        return value.is_boolean();
    case HelperArg::Int32:
        // Unsigned values are compared as unsigned, before any conversion to a signed type could
        // turn a huge one negative: 2147483647 fits, 2147483648 does not. Negative numbers reach
        // the signed branch below.
        if (value.is_number_unsigned())
            return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
        if (value.is_number_integer()) {
            const auto number = value.get<std::int64_t>();
            return number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max();
        }
        return false;
    }
    return false;
}

} // namespace

std::optional<HelperRequest> readHelperRequest(const Json& frame)
{
    if (!frame.is_object())
        return std::nullopt;
    const auto id = frame.find("id");
    const auto selector = frame.find("selector");
    if (id == frame.end() || !id->is_number_integer() || selector == frame.end() || !selector->is_string())
        return std::nullopt;
    const auto args = frame.find("args");
    // A request without "args" counts as one with an empty list, which suits selectors that take
    // none, such as exitHelper.
    const Json list = args == frame.end() ? Json::array() : *args;
    if (!list.is_array())
        return std::nullopt;
    const std::string name = selector->get<std::string>();
    for (const HelperSelector& entry : helperSelectors()) {
        if (name != entry.name)
            continue;
        // The count must match exactly; this also keeps entry.args[i] within bounds in the loop
        // below.
        if (list.size() != entry.args.size())
            return std::nullopt;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (!argFits(list[i], entry.args[i]))
                return std::nullopt;
        return HelperRequest{id->get<std::int64_t>(), name, list};
    }
    return std::nullopt;
}

Json helperGreeting()
{
    return Json{{"protocol", kHelperProtocolName}, {"v", kHelperProtocolVersion}};
}

bool greetingConforms(const Json& frame)
{
    const auto protocol = frame.find("protocol");
    return frame.is_object() && protocol != frame.end() && protocol->is_string()
           && protocol->get<std::string>() == kHelperProtocolName;
}

// Checks the envelope alone: the kinds and number of the values in the reply are left for the
// caller to test.
std::optional<HelperReply> readHelperReply(const Json& frame)
{
    if (!frame.is_object())
        return std::nullopt;
    const auto id = frame.find("id");
    const auto reply = frame.find("reply");
    if (id == frame.end() || !id->is_number_integer() || reply == frame.end() || !reply->is_array())
        return std::nullopt;
    return HelperReply{id->get<std::int64_t>(), *reply};
}

} // namespace velmor::standins
