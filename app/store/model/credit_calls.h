#pragma once
// The store credits' operations on the account model: the credit list, a credit's poster
// texts and the poster sent by e-mail. They live with the store, which owns the requests,
// and keep the list in the account model's per-user state (`UserModel::storeCredits`).
// Failures go through the model's handleUserError ("invalid token" and "invalid user" end
// the session).
#include "app/account/model/user_model.h"
#include "app/store/records/store_credit.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace velmor::app {

// The fetch marker (and in-flight mark) of the credit list.
inline constexpr const char* kStoreCreditsMarker = "store_credits";

using StoreCreditsCallback = std::function<void()>;
using StoreCreditCallback = std::function<void(const std::optional<StoreCredit>& credit)>;

// The credits with "enable" ones first, each group in its order.
[[nodiscard]] std::vector<StoreCredit> enabledCreditsFirst(std::vector<StoreCredit> credits);

// Loads the list when "store_credits" is stale for `maxAge` (and no load runs): the reply's
// "credits" (none: an empty list), enabled ones first, replace the kept list; onLoaded;
// then the load is marked fetched and the model notifies. A failure keeps the list.
QCoro::Task<void> loadStoreCredits(UserModel& model, std::optional<std::chrono::milliseconds> maxAge = std::nullopt,
                                   StoreCreditsCallback onLoaded = {});

// Saves a credit's poster texts; then the first kept credit of that number is replaced in
// place by one with the new texts (and the model notifies), and onDone gets it, or none
// when no kept credit has the number. A failure changes nothing and calls no onDone.
QCoro::Task<void> updatePosterText(UserModel& model, QString cardNumber, QString message, QString senderName,
                                   StoreCreditCallback onDone = {});

// Sends the poster by e-mail; onSuccess, or the failure to handleUserError and onError.
QCoro::Task<void> emailPoster(UserModel& model, QString to, QString passType, std::optional<QString> redeemCode,
                              QString senderName, QString message, std::optional<QString> qrLink,
                              ErrorCallback onError = {}, DoneCallback onSuccess = {});

// The first kept credit with that number; none when no kept credit has it.
[[nodiscard]] std::optional<StoreCredit> findStoreCredit(UserModel& model, const QString& number);

} // namespace velmor::app
