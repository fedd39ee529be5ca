/*
 * Gives a run without a window a set of hooks that work before their owners replace them: each
 * default completes at once or answers with nothing. The set is one process-wide object, which
 * resetBackgroundSeams refills in place.
 */
#include "app/shell/desktop/background_seams.h"

#include "app/foundation/async/no_work.h"

namespace velmor::app {

namespace {

QCoro::Task<void> noNotificationToMark(QString)
{
    co_return;
}

HeadlessAccount noAccountSignedIn()
{
    // The model pointer stays null: there is nothing to keep alive.
    HeadlessAccount account;
    account.loadStoredSession = noWork;
    account.hasRole = [](const QString&) { return false; };
    return account;
}

BackgroundSeams defaultBackgroundSeams()
{
    BackgroundSeams seams;
    seams.loadSavedHostLists = noWork;
    seams.savedHosts = [] { return QStringList(); };
    seams.createUserModel = noAccountSignedIn;
    seams.createLocaleModel = [] { return std::shared_ptr<void>(); };
    seams.runStartupOnceSilently = noWork;
    seams.markStoredNotificationShown = noNotificationToMark;
    return seams;
}

} // namespace

BackgroundSeams& backgroundSeams()
{
    static BackgroundSeams seams = defaultBackgroundSeams();
    return seams;
}

void resetBackgroundSeams()
{
    backgroundSeams() = defaultBackgroundSeams();
}

} // namespace velmor::app
