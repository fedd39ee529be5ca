#include "app/foundation/text/heap_policy.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <memory>
#include <vector>

namespace velmor::app {
namespace {

TEST(HeapPolicy, FreedMemoryStaysAtHandAndMegabyteBlocksComeFromTheHeap)
{
    applyHeapPolicy();

    // A megabyte block is served from the heap rather than mapped on its own.
    const std::size_t mappedBefore = mallinfo2().hblks;
    auto block = std::make_unique_for_overwrite<char[]>(std::size_t{1} << 20);
    block[0] = 1;
    EXPECT_EQ(mallinfo2().hblks, mappedBefore);
    block.reset();

    // Eight megabytes built and dropped, as a reload does: the heap keeps the pages.
    std::vector<std::unique_ptr<char[]>> pieces;
    for (int i = 0; i < 2048; ++i) {
        pieces.push_back(std::make_unique_for_overwrite<char[]>(4000));
        pieces.back()[0] = 1;
    }
    const std::size_t grown = mallinfo2().arena;
    pieces.clear();
    pieces.shrink_to_fit();
    EXPECT_GE(mallinfo2().arena + (std::size_t{1} << 20), grown) << "the heap gave its top back";
    EXPECT_GE(grown, std::size_t{8} << 20);
}

} // namespace
} // namespace velmor::app
