#pragma once
// What the language model starts in rooms built on their own: the window title and the
// tray menu, the account's invalid-session handling, the transient message of the current
// screen and the image cache. Each hook is set by its owner when that starts; until then it
// completes at once doing nothing.
#include <QString>

#include <chrono>
#include <exception>
#include <functional>

namespace velmor::app {

class LocaleModel;

struct LocaleSeams {
    // updateWindowTitle and updateTrayMenu, after a language change and after a merge.
    std::function<void(LocaleModel& model)> updateWindowTitle;
    std::function<void(LocaleModel& model)> updateTrayMenu;
    // UserModel.handleInvalidSession for an error that says the session is gone.
    std::function<void(std::exception_ptr error)> handleInvalidSession;
    // A transient message at the bottom of the current screen: the shell's snack bar, which
    // the app root sets.
    std::function<void(const QString& text, std::chrono::milliseconds duration)> showSnackBar;
    // Fetches an image into the image cache ahead of its use; failures are the cache's.
    std::function<void(const QString& url)> prefetchImage;
};

[[nodiscard]] LocaleSeams& localeSeams();
void resetLocaleSeams();

} // namespace velmor::app
