/*
 * Checks the ordered map and the value type that the codecs carry. The map keeps its entries in
 * insertion order and finds keys by comparing kind as well as content. set and the initializer
 * list keep keys unique, while append adds without looking, so a map can hold a key twice.
 */
#include "velmor/engine/encodable_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmor::engine {
namespace {

// Lists the keys in stored order, duplicates included, so that one comparison checks order and
// count together.
std::vector<EncodableValue> keysOf(const EncodableMap& map)
{
    std::vector<EncodableValue> keys;
    for (const auto& entry : map)
        keys.push_back(entry.first);
    return keys;
}

TEST(EncodableMapTest, SetAppendsNewKeysAndReplacesExistingOnesInPlace)
{
    EncodableMap map;
    map.set("b", 1);
    map.set("a", 2);
    map.set("c", 3);
    // The replaced key stays in second place, and its value may change kind from a number to a
    // string.
    map.set("a", "replaced");

    EXPECT_EQ(keysOf(map), (std::vector<EncodableValue>{"b", "a", "c"}));
    ASSERT_NE(map.find("a"), nullptr);
    EXPECT_EQ(*map.find("a"), EncodableValue("replaced"));
    EXPECT_EQ(map.size(), 3u);
}

TEST(EncodableMapTest, InitializerListKeepsFirstPlaceAndLastValueOfARepeatedKey)
{
    // The second "x" overwrites the value 1 with 3 but does not move the key behind "y".
    const EncodableMap map{{"x", 1}, {"y", 2}, {"x", 3}};
    EXPECT_EQ(keysOf(map), (std::vector<EncodableValue>{"x", "y"}));
    EXPECT_EQ(*map.find("x"), EncodableValue(3));
}

TEST(EncodableMapTest, AppendKeepsDuplicatesAndFindReturnsTheFirst)
{
    EncodableMap map;
    map.append("k", 1);
    map.append("k", 2);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(*map.find("k"), EncodableValue(1));
}

// Five keys that look alike in part, such as 5 as int32, as int64 and as text, must stay five
// entries. A double 5.0 matches none of them, and a list key matches only with its elements in the
// same order.
TEST(EncodableMapTest, FindByValueDistinguishesKinds)
{
    EncodableMap map;
    map.set(EncodableValue(std::int32_t{5}), "int32");
    map.set(EncodableValue(std::int64_t{5}), "int64");
    map.set(EncodableValue(EncodableList{1, "two"}), "list");
    map.set(EncodableValue(), "null");
    map.set("5", "text");

    EXPECT_EQ(map.size(), 5u);
    const std::vector<std::pair<EncodableValue, EncodableValue>> lookups = {
        {EncodableValue(std::int32_t{5}), "int32"},
        {EncodableValue(std::int64_t{5}), "int64"},
        {EncodableValue(EncodableList{1, "two"}), "list"},
        {EncodableValue(), "null"},
        {EncodableValue("5"), "text"},
    };
    for (const auto& [key, expected] : lookups) {
        const EncodableValue* found = map.find(key);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, expected);
    }
    EXPECT_EQ(map.find(EncodableValue(5.0)), nullptr);
    EXPECT_EQ(map.find(EncodableValue(EncodableList{"two", 1})), nullptr);
}

TEST(EncodableMapTest, FindByStringMatchesOnlyStringKeys)
{
    EncodableMap map;
    // The bytes spell "id", yet they are a byte list and not a string, so the lookup by text must
    // pass over them.
    map.set(EncodableValue(std::vector<std::uint8_t>{'i', 'd'}), "bytes");
    map.set(EncodableValue(std::int32_t{7}), "seven");
    EXPECT_EQ(map.find(std::string("id")), nullptr);
    EXPECT_FALSE(map.contains("7"));

    map.set("id", "text");
    EXPECT_TRUE(map.contains("id"));
    EXPECT_EQ(*map.find(std::string("id")), EncodableValue("text"));
    EXPECT_FALSE(map.contains("i"));
    EXPECT_FALSE(map.contains(""));
}

// Equal maps need the same entries, in the same order and of the same kinds: swapping a and b or
// widening 2 to 64 bits makes them differ.
TEST(EncodableMapTest, EqualityComparesEntriesInOrder)
{
    const EncodableMap ab{{"a", 1}, {"b", 2}};
    EXPECT_EQ(ab, (EncodableMap{{"a", 1}, {"b", 2}}));
    EXPECT_NE(ab, (EncodableMap{{"b", 2}, {"a", 1}}));
    EXPECT_NE(ab, (EncodableMap{{"a", 1}, {"b", std::int64_t{2}}}));
    EXPECT_NE(ab, (EncodableMap{{"a", 1}}));
    EXPECT_NE(ab, (EncodableMap{{"a", 1}, {"b", 2}, {"c", 3}}));
    EXPECT_EQ(EncodableMap{}, EncodableMap{});
}

TEST(EncodableValueTest, StringLiteralIsAStringAndKindsStayApart)
{
    // In C++ a literal converts to bool more readily than to std::string, so without care this
    // would become the boolean true.
    const EncodableValue text("true");
    EXPECT_TRUE(text.is<std::string>());
    EXPECT_FALSE(text.is<bool>());
    EXPECT_TRUE(EncodableValue().isNull());
    EXPECT_NE(EncodableValue(std::int32_t{1}), EncodableValue(std::int64_t{1}));
    EXPECT_NE(EncodableValue(1), EncodableValue(true));
    EXPECT_NE(EncodableValue(1), EncodableValue(1.0));
}

} // namespace
} // namespace velmor::engine
