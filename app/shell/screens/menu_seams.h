#pragma once
// Operations of other rooms that the menus, the navigation shell and the app bar need.
// Each hook is named after the operation it stands for and is set by its owner when that
// starts. Until then each default behaves as the app does without that room: nothing is
// started, nothing is made up that a caller would act on.
#include "app/shell/router/navigator.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace velmor::app {

struct MenuSeams {
    // runStartupOnce(context, silent, reset): the host re-check with its progress dialog;
    // the recovery room sets it. Completes at once doing nothing by default.
    std::function<QCoro::Task<void>(NavigationContext context, bool silent, bool reset)> runStartupOnce;
    // The device limit (`link`) of the signed-in user's current plan; none by default
    // (the store room owns the plan record).
    std::function<std::optional<qint64>()> currentPlanDeviceLimit;
    // The account menu's username: a name that is a phone number in its national digits
    // (isPhoneNumber / normalizePhoneDigits); unchanged by default.
    std::function<QString(const QString& name)> displayUserName;
    // canOpenUrl of the link opener; the shell's own by default.
    std::function<QCoro::Task<bool>(QString link)> canOpenUrl;
};

// The process-wide hooks.
[[nodiscard]] MenuSeams& menuSeams();
// Every hook back to its default, for tests.
void resetMenuSeams();

// Connects the menus to the rest of the app: the configuration's and the account's
// loadRemoteMenus hook, the route-table builders of the pages "menu" and
// "accountMenu", and the not-found page's view (installNotFoundView). The app root calls it
// once at start-up.
void installMenuHooks();
// Hands the router the not-found page's view (qml/NotFoundPage.qml), which the router's page
// shows without naming this room.
void installNotFoundView();

} // namespace velmor::app
