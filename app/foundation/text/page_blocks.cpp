#include "app/foundation/text/page_blocks.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace velmor::app {

namespace {

#ifndef MADV_POPULATE_WRITE
// Linux 5.14. An older kernel refuses it, and the pages fault in on first touch as before.
constexpr int MADV_POPULATE_WRITE = 23;
#endif

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t pageSize()
{
    static const std::size_t size = [] {
        const long reported = sysconf(_SC_PAGESIZE);
        return reported > 0 ? static_cast<std::size_t>(reported) : std::size_t{4096};
    }();
    return size;
}

std::uintptr_t roundUp(std::uintptr_t value, std::uintptr_t unit)
{
    return (value + unit - 1) / unit * unit;
}

// What a block of `bytes` really takes: whole pages.
std::size_t blockSize(std::size_t bytes)
{
    return roundUp(bytes == 0 ? 1 : bytes, pageSize());
}

void* mapBlock(std::size_t size)
{
    if (size < kHugePage) {
        void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            throw std::bad_alloc();
        madvise(block, size, MADV_POPULATE_WRITE);
        return block;
    }
    // A huge page starts on its own boundary: map one more, keep the aligned part. What
    // passes the last whole huge page stays in ordinary pages.
    const std::size_t mappedSize = size + kHugePage;
    void* mapped = mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = roundUp(start, kHugePage);
    if (aligned > start)
        munmap(mapped, aligned - start);
    const std::uintptr_t end = aligned + size;
    if (start + mappedSize > end)
        munmap(reinterpret_cast<void*>(end), start + mappedSize - end);
    void* block = reinterpret_cast<void*>(aligned);
    madvise(block, size, MADV_HUGEPAGE);
    madvise(block, size, MADV_POPULATE_WRITE);
    return block;
}

class PageBlockResource final : public std::pmr::memory_resource {
private:
    struct Kept {
        void* data;
        std::size_t size;
    };

    void* do_allocate(std::size_t bytes, std::size_t alignment) override
    {
        if (alignment > pageSize())
            throw std::bad_alloc();
        const std::size_t size = blockSize(bytes);
        {
            const std::lock_guard lock(m_mutex);
            for (auto it = m_kept.rbegin(); it != m_kept.rend(); ++it) {
                if (it->size == size) {
                    void* data = it->data;
                    m_kept.erase(std::next(it).base());
                    m_keptBytes -= size;
                    return data;
                }
            }
        }
        return mapBlock(size);
    }

    void do_deallocate(void* data, std::size_t bytes, std::size_t) override
    {
        const std::size_t size = blockSize(bytes);
        if (size > kKeptPageBlockBytes) {
            munmap(data, size);
            return;
        }
        // The blocks released last are kept: the oldest give way.
        std::vector<Kept> evicted;
        {
            const std::lock_guard lock(m_mutex);
            auto firstKept = m_kept.begin();
            while (m_keptBytes + size > kKeptPageBlockBytes) {
                m_keptBytes -= firstKept->size;
                evicted.push_back(*firstKept++);
            }
            m_kept.erase(m_kept.begin(), firstKept);
            m_kept.push_back({data, size});
            m_keptBytes += size;
        }
        for (const Kept& block : evicted)
            munmap(block.data, block.size);
    }

    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    std::mutex m_mutex;
    std::vector<Kept> m_kept;
    std::size_t m_keptBytes = 0;
};

} // namespace

std::pmr::memory_resource* pageBlockResource()
{
    // Never destroyed: a tree released while the process ends still gives its blocks back.
    static PageBlockResource* const resource = new PageBlockResource;
    return resource;
}

} // namespace velmor::app
