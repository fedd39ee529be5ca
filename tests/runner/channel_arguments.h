// Arguments of a VPN channel call, written as the app writes them: a map of texts.
#pragma once

#include "velmor/engine/encodable_value.h"

#include <initializer_list>
#include <utility>

namespace velmor::runner::testing {

[[nodiscard]] inline engine::EncodableMap texts(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    engine::EncodableMap map;
    for (const auto& [key, value] : entries)
        map.set(key, value);
    return map;
}

} // namespace velmor::runner::testing
