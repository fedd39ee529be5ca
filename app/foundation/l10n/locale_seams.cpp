/*
 * Keeps one process-wide set of hooks, created on first use and filled with callable no-ops, since
 * calling an empty std::function would throw.
 */
#include "app/foundation/l10n/locale_seams.h"

namespace velmor::app {
namespace {

LocaleSeams defaultSeams()
{
    LocaleSeams seams;
    seams.updateWindowTitle = [](LocaleModel&) {};
    seams.updateTrayMenu = [](LocaleModel&) {};
    seams.handleInvalidSession = [](std::exception_ptr) {};
    seams.showSnackBar = [](const QString&, std::chrono::milliseconds) {};
    seams.prefetchImage = [](const QString&) {};
    return seams;
}

} // namespace

LocaleSeams& localeSeams()
{
    static LocaleSeams seams = defaultSeams();
    return seams;
}

void resetLocaleSeams()
{
    // Assigns into the same object, so references taken earlier stay valid.
    localeSeams() = defaultSeams();
}

} // namespace velmor::app
