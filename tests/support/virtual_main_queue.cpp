/*
 * Keeps posted work in one list, stamped with a due time and a sequence number, and runs it by
 * taking out the earliest item again and again. The lock guards the list and the time, but is
 * released before an item's work is called, so that work can post more without deadlock.
 */
#include "tests/support/virtual_main_queue.h"

#include <algorithm>

namespace velmor::runner {

void VirtualMainQueue::post(std::function<void()> work) { postAfter(std::chrono::milliseconds(0), std::move(work)); }

void VirtualMainQueue::postAfter(std::chrono::milliseconds delay, std::function<void()> work)
{
    const std::lock_guard guard(m_lock);
    m_items.push_back(Item{m_now + std::max(delay, std::chrono::milliseconds(0)), m_sequence++, std::move(work)});
}

bool VirtualMainQueue::takeDue(std::chrono::milliseconds limit, Item& item)
{
    const std::lock_guard guard(m_lock);
    const auto earliest = std::min_element(m_items.begin(), m_items.end(), [](const Item& a, const Item& b) {
        return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
    });
    if (earliest == m_items.end() || earliest->due > limit)
        return false;
    item = std::move(*earliest);
    m_items.erase(earliest);
    // Time moves to the item before its work runs, so a delay posted by that work counts from
    // there: 5 ms posted at 10 is due at 15.
    m_now = std::max(m_now, item.due);
    return true;
}

int VirtualMainQueue::runPending()
{
    int ran = 0;
    Item item;
    while (takeDue(now(), item)) {
        item.work();
        ++ran;
    }
    return ran;
}

void VirtualMainQueue::advance(std::chrono::milliseconds duration)
{
    const std::chrono::milliseconds target = now() + duration;
    Item item;
    while (takeDue(target, item))
        item.work();
    const std::lock_guard guard(m_lock);
    m_now = target;
}

bool VirtualMainQueue::hasPending() const
{
    const std::lock_guard guard(m_lock);
    return std::any_of(m_items.begin(), m_items.end(), [this](const Item& item) { return item.due <= m_now; });
}

std::chrono::milliseconds VirtualMainQueue::now() const
{
    const std::lock_guard guard(m_lock);
    return m_now;
}

} // namespace velmor::runner
