#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

#include "velmor/engine/plugins/app_links.h"

namespace velmor::platform {

// The links of the desktop: a launch by a link (the desktop entry's x-scheme-handler puts
// it on the command line) gives the initial link; a later launch hands its link to the
// running process (see runner/single_instance.h), which delivers it here.
class AppLinksPlugin final : public engine::plugins::AppLinks {
public:
    // `arguments` without the program's name.
    explicit AppLinksPlugin(const QStringList& arguments);

    [[nodiscard]] QCoro::Task<std::optional<QString>> initialLink() override;
    int subscribe(Listener listener) override;
    void cancel(int subscription) override;

    // Hands a link to every subscriber; a link that is no application link is dropped. A
    // link that comes before anyone subscribed (while the app starts) is held, up to
    // kMostHeld, and handed to the first subscriber in the order the links came.
    void deliver(const QString& link);

    static constexpr std::size_t kMostHeld = 16;

    // The first argument that is an absolute link with a scheme (options are skipped);
    // none when there is none.
    [[nodiscard]] static std::optional<QString> linkArgument(const QStringList& arguments);
    // Whether the text is a link this plugin passes on: it parses strictly and has a scheme.
    [[nodiscard]] static bool isAppLink(const QString& text);

private:
    std::optional<QString> m_initial;
    std::map<int, Listener> m_listeners;
    std::vector<QString> m_held;
    int m_nextId = 1;
};

} // namespace velmor::platform
