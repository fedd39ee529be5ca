/*
 * Runs the store credit operations against the account model and keeps its credit list up to date.
 * Each operation sends its request with the session's token, holds any exception until the wait is
 * over, and then stops silently if the model is gone. Failures go to handleUserError; successes
 * change the kept list where needed and call the caller's callback. Only the list load uses the
 * fetch marker, which keeps loads from overlapping or repeating too soon.
 */
#include "app/store/model/credit_calls.h"

#include "app/store/model/credit_requests.h"

#include <QPointer>

#include <algorithm>
#include <exception>

namespace velmor::app {

namespace {

QString creditToken(const UserModel& model)
{
    return model.session() ? model.session()->token : QString();
}

std::vector<StoreCredit> creditsOfReply(const Json& data)
{
    // A reply without a "credits" array yields an empty list, which then replaces the kept one
    // just as a real empty list would.
    std::vector<StoreCredit> credits;
    if (!data.is_object())
        return credits;
    const auto list = data.find("credits");
    if (list == data.end() || !list->is_array())
        return credits;
    for (const Json& entry : *list)
        credits.push_back(StoreCredit::fromJson(entry));
    return credits;
}

} // namespace

std::vector<StoreCredit> enabledCreditsFirst(std::vector<StoreCredit> credits)
{
    // The partition must be stable to keep the service's order within each group: A off, B on, C
    // off, D on becomes B, D, A, C.
    std::stable_partition(credits.begin(), credits.end(), [](const StoreCredit& credit) { return credit.isEnabled(); });
    return credits;
}

std::optional<StoreCredit> findStoreCredit(UserModel& model, const QString& number)
{
    const std::vector<StoreCredit>& credits = model.storeCredits();
    const auto found = std::find_if(credits.begin(), credits.end(),
                                    [&number](const StoreCredit& credit) { return credit.number == number; });
    if (found == credits.end())
        return std::nullopt;
    // A copy, so the result stays valid after a later load replaces the list.
    return *found;
}

QCoro::Task<void> loadStoreCredits(UserModel& model, std::optional<std::chrono::milliseconds> maxAge,
                                   StoreCreditsCallback onLoaded)
{
    QPointer<UserModel> self(&model);
    const std::shared_ptr<ApiClient> api = model.api();
    const QString marker = QString::fromLatin1(kStoreCreditsMarker);
    // Without a client there is no marker to ask, and the load goes ahead.
    if (api && !api->isStale(marker, QString(), /*useServerTime=*/false, maxAge))
        co_return;
    if (api)
        api->setInFlight(marker, true);
    std::exception_ptr failure;
    Json data;
    try {
        auto loading = storeCreditsRequest(model.requestRoutine(), creditToken(model));
        data = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared for both outcomes and before the model check, so that a failure or a destroyed model
    // cannot leave the marker in flight.
    if (api)
        api->setInFlight(marker, false);
    if (!self)
        co_return;
    // This path returns before markFetched, so a failed load does not count as a fresh one.
    if (failure) {
        self->handleUserError(failure);
        co_return;
    }
    // Replaced before onLoaded runs, so the callback already sees the new list; the listeners hear
    // of it last.
    self->storeCredits() = enabledCreditsFirst(creditsOfReply(data));
    if (onLoaded)
        onLoaded();
    if (api)
        api->markFetched(marker);
    self->notifyListeners();
}

QCoro::Task<void> updatePosterText(UserModel& model, QString cardNumber, QString message, QString senderName,
                                   StoreCreditCallback onDone)
{
    QPointer<UserModel> self(&model);
    std::exception_ptr failure;
    try {
        // The texts are copied into the request because the list update below needs them again.
        // The message comes before the sender here but after it in withPosterTexts; both are
        // QString, so a swap would still compile.
        auto saving = posterTextRequest(model.requestRoutine(), creditToken(model), cardNumber, message, senderName);
        co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        self->handleUserError(failure);
        co_return;
    }
    // Looked up only after the wait: a load that finished meanwhile may have replaced the list and
    // invalidated an earlier iterator.
    std::vector<StoreCredit>& credits = self->storeCredits();
    const auto found = std::find_if(credits.begin(), credits.end(),
                                    [&cardNumber](const StoreCredit& credit) { return credit.number == cardNumber; });
    std::optional<StoreCredit> updated;
    if (found != credits.end()) {
        *found = found->withPosterTexts(senderName, message);
        // Copied before the listeners run, so onDone gets this credit even if one of them changes
        // the list.
        updated = *found;
        self->notifyListeners();
    }
    if (onDone)
        onDone(updated);
}

QCoro::Task<void> emailPoster(UserModel& model, QString to, QString passType, std::optional<QString> redeemCode,
                              QString senderName, QString message, std::optional<QString> qrLink,
                              ErrorCallback onError, DoneCallback onSuccess)
{
    QPointer<UserModel> self(&model);
    std::exception_ptr failure;
    try {
        auto sending = emailPosterRequest(model.requestRoutine(), creditToken(model), std::move(to),
                                          std::move(passType), std::move(redeemCode), std::move(senderName),
                                          std::move(message), std::move(qrLink));
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // onSuccess is not called on this path; onError is handed over and handleUserError decides
        // about calling it.
        self->handleUserError(failure, std::move(onError));
        co_return;
    }
    if (onSuccess)
        onSuccess();
}

} // namespace velmor::app
