#pragma once

#include "velmor/engine/plugins/tray.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace velmor::platform {

// A tray's listeners: each once, told in the order added, from a copy (a listener may remove
// itself while it is told).
class TrayListeners {
public:
    void add(std::shared_ptr<engine::plugins::TrayEventListener> listener)
    {
        if (!listener || std::find(m_list.begin(), m_list.end(), listener) != m_list.end())
            return;
        m_list.push_back(std::move(listener));
    }
    void remove(const std::shared_ptr<engine::plugins::TrayEventListener>& listener)
    {
        m_list.erase(std::remove(m_list.begin(), m_list.end(), listener), m_list.end());
    }
    [[nodiscard]] bool empty() const { return m_list.empty(); }

    template <class Event>
    void tell(const Event& event) const
    {
        const auto copy = m_list;
        for (const auto& listener : copy)
            event(*listener);
    }

private:
    std::vector<std::shared_ptr<engine::plugins::TrayEventListener>> m_list;
};

} // namespace velmor::platform
