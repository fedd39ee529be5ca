#pragma once
// Memory for arenas that take large blocks and fill them.
//
// A new block is mapped from the system with every page made present in one call: an arena
// writes its pages soon after it takes them, and taking them one fault at a time on first
// touch costs many times more, most of all on a virtual machine. A block of a huge page or
// more starts on a huge page's boundary, so that the system may lay it out in huge pages.
// The blocks released last are kept, up to kKeptPageBlockBytes in all, and handed out
// again to a request of the same size: their pages are present and likely still in the caches, which
// is what most arenas need, since arenas of one kind ask for the same sizes.
//
// The parser's arena and the block tree's take their large blocks from `pageBlockResource()`
// (`app/foundation/text/page_blocks.h`): a new block is mapped with all its pages made present in
// one call (one fault a page on first touch costs many times more, most of all in a virtual
// machine), and the last 4 MiB of released blocks are kept for the next request of the same size.
#include <cstddef>
#include <memory_resource>

namespace velmor::app {

inline constexpr std::size_t kKeptPageBlockBytes = std::size_t{4} << 20;

// The upstream of such arenas (std::pmr::monotonic_buffer_resource, the HTML parser's):
// alignment up to a page. Shared by every thread.
[[nodiscard]] std::pmr::memory_resource* pageBlockResource();

} // namespace velmor::app
