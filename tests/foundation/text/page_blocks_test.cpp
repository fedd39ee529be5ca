#include "app/foundation/text/page_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace velmor::app {
namespace {

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Every test starts from a resource whose kept blocks are its own: filling the keep with
// blocks of an odd size pushes out whatever earlier tests released.
void flushKeptBlocks(std::pmr::memory_resource* resource)
{
    const std::size_t odd = 4 * kKiB * 3;
    std::vector<void*> blocks;
    for (std::size_t held = 0; held < kKeptPageBlockBytes; held += odd)
        blocks.push_back(resource->allocate(odd));
    for (void* block : blocks)
        resource->deallocate(block, odd);
}

TEST(PageBlocks, BlocksAreWritableWholeAndAlignedToPagesOrHugePages)
{
    std::pmr::memory_resource* resource = pageBlockResource();
    for (const std::size_t size : {std::size_t{1}, 4 * kKiB + 1, 256 * kKiB, kHugePage, kHugePage + 12345}) {
        auto* block = static_cast<unsigned char*>(resource->allocate(size, alignof(std::max_align_t)));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 4096, 0u) << size;
        if (size >= kHugePage) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kHugePage, 0u) << size;
        }
        std::memset(block, 0xA5, size);
        EXPECT_EQ(block[size - 1], 0xA5);
        resource->deallocate(block, size, alignof(std::max_align_t));
    }
    EXPECT_THROW(static_cast<void>(resource->allocate(64, 2 * kHugePage)), std::bad_alloc);
}

TEST(PageBlocks, AReleasedBlockServesTheNextRequestOfItsSizeOnly)
{
    std::pmr::memory_resource* resource = pageBlockResource();
    flushKeptBlocks(resource);
    void* first = resource->allocate(256 * kKiB);
    resource->deallocate(first, 256 * kKiB);
    // Another size is not served from it, and a request rounding to the same pages is.
    void* other = resource->allocate(128 * kKiB);
    EXPECT_NE(other, first);
    void* again = resource->allocate(256 * kKiB - 100);
    EXPECT_EQ(again, first);
    resource->deallocate(again, 256 * kKiB - 100);
    resource->deallocate(other, 128 * kKiB);
}

TEST(PageBlocks, TheKeepHoldsTheLastReleasedBlocksUpToItsBound)
{
    std::pmr::memory_resource* resource = pageBlockResource();
    flushKeptBlocks(resource);
    const std::size_t size = 512 * kKiB;
    const std::size_t count = kKeptPageBlockBytes / size + 2;
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < count; ++i)
        blocks.push_back(resource->allocate(size));
    for (void* block : blocks)
        resource->deallocate(block, size);

    // The last ones released come back, newest first; the two released first were let go.
    std::vector<void*> taken;
    for (std::size_t i = 0; i + 2 < count; ++i)
        taken.push_back(resource->allocate(size));
    for (std::size_t i = 0; i < taken.size(); ++i)
        EXPECT_EQ(taken[i], blocks[count - 1 - i]) << i;
    void* fresh = resource->allocate(size);
    EXPECT_NE(fresh, blocks[0]);
    EXPECT_NE(fresh, blocks[1]);
    taken.push_back(fresh);
    for (void* block : taken)
        resource->deallocate(block, size);

    // A block larger than the whole keep goes back to the system at once.
    void* large = resource->allocate(kKeptPageBlockBytes + 4 * kKiB);
    resource->deallocate(large, kKeptPageBlockBytes + 4 * kKiB);
    void* kept = resource->allocate(size);
    EXPECT_EQ(kept, fresh) << "a block the keep cannot hold pushed out its newest";
    resource->deallocate(kept, size);
}

} // namespace
} // namespace velmor::app
