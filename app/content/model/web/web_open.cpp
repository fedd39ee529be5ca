// Opening a typed text in the system browser, through the shell's link opener (which the
// fuzz tree, holding the model's rules alone, does not build).
#include "app/content/model/web/web_address.h"

#include "app/shell/router/open_url.h"

namespace velmor::app {

QCoro::Task<bool> openAddress(QString text)
{
    auto opening = openUrl(interpretAddress(text));
    const bool opened = co_await std::move(opening);
    co_return opened;
}

} // namespace velmor::app
