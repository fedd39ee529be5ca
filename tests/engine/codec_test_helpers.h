/*
 * Builds values and raw byte strings of a chosen depth or size, with the same result on each run.
 * The nested builders come in pairs, so that a list value and its bytes can be made for the same
 * depth and compared or used to probe a depth limit.
 */
#pragma once
// Values and byte strings shared by the codec tests.

#include <QByteArray>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "velmor/engine/standard_codec.h"

namespace velmor::engine::codec_test {

// Takes ints so that bytes above 127 can be written without a cast; just the low eight bits of
// each are kept.
inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// n nested lists around a null: [[[...null...]]].
inline EncodableValue nestedLists(int levels)
{
    // Works from the inside out: the null is wrapped once per level, so zero levels give the bare
    // null.
    EncodableValue value;
    for (int i = 0; i < levels; ++i) {
        EncodableList wrapper;
        wrapper.push_back(std::move(value));
        value = EncodableValue(std::move(wrapper));
    }
    return value;
}

inline QByteArray nestedListBytes(int levels)
{
    QByteArray out;
    // Two bytes per level and one for the null: two levels give 0c 01 0c 01 00.
    for (int i = 0; i < levels; ++i)
        out.append("\x0c\x01", 2);
    out.append('\0');
    return out;
}

inline QByteArray nestedMapBytes(int levels)
{
    // {null: {null: ... null}}
    QByteArray out;
    // The length must be given, because the literal contains a zero byte at which a plain C string
    // would end.
    for (int i = 0; i < levels; ++i)
        out.append("\x0d\x01\x00", 3);
    out.append('\0');
    return out;
}

inline std::vector<std::uint8_t> byteRun(std::size_t n)
{
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return out;
}

inline EncodableValue listOfNulls(std::size_t n)
{
    return EncodableValue(EncodableList(n));
}

inline EncodableValue mapOfInts(std::int32_t n)
{
    EncodableMap map;
    // Keys fall while values rise: n = 3 gives 3:0, 2:1, 1:2. An encoder that sorted the keys
    // would be noticed.
    for (std::int32_t i = 0; i < n; ++i)
        map.append(EncodableValue(n - i), EncodableValue(i));
    return EncodableValue(std::move(map));
}

// A message touching every kind the encoder writes, with doubles after odd offsets.
inline EncodableValue richValue()
{
    // Keys are deliberately not just strings, and 1 << 40 does not fit into 32 bits.
    return EncodableValue(EncodableMap{
        {"name", "Velmor ✓"},
        {"flags", EncodableList{true, false, EncodableValue()}},
        {EncodableValue(std::int32_t{-7}), std::int64_t{1} << 40},
        {"ratio", 0.5},
        {"blob", std::vector<std::uint8_t>{0, 1, 254, 255}},
        {EncodableValue(EncodableList{"k", 2}), EncodableMap{{"inner", -2.25}, {"n", std::int32_t{9}}}},
    });
}

} // namespace velmor::engine::codec_test
