#pragma once
// How the process heap gives memory back to the system.
//
// By default the C library returns the top of the heap once more than 128 KiB of it is free,
// and maps every allocation of 128 KiB or more on its own. A list or a page that is built,
// dropped and built again (a node list reload, the block model of a content body) then takes
// fresh pages every time, and each fresh page faults on first touch: on a virtual machine
// that costs as much as reading the list. applyHeapPolicy() keeps up to kHeapKeptFree of
// free memory at the top and serves allocations below kHeapOwnMapping from the heap, so
// that such work runs on pages it already has.
//
// For the same reason `main` first applies the heap policy (`applyHeapPolicy`,
// `app/foundation/text/heap_policy.h`): the heap keeps up to 16 MiB free at its top and serves
// blocks under 4 MiB itself, so a node list or page built again after it was dropped runs on pages
// the process has.
#include <cstddef>

namespace velmor::app {

inline constexpr std::size_t kHeapKeptFree = std::size_t{16} << 20;
inline constexpr std::size_t kHeapOwnMapping = std::size_t{4} << 20;

// Once, at the start of the process; later calls change nothing more.
void applyHeapPolicy();

} // namespace velmor::app
