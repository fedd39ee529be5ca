#pragma once
// How account calls turn a refusal into the message the user sees: the reason of a reply
// names a list of translation keys, KIND and MODE in them filled with the account kind and
// the mode, and the first key that has a translation gives the text. A reason no row
// names is shown as it came; a refusal without a reason has no message of its own (the
// common failure end shows "unexpected_error").
#include "app/foundation/text/json.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <vector>

namespace velmor::app {

struct ReasonRow {
    std::vector<const char*> reasons;
    std::vector<const char*> keys;
};
using ReasonTable = std::vector<ReasonRow>;

// The keys with every "KIND" and "MODE" replaced.
[[nodiscard]] QStringList reasonKeys(std::initializer_list<const char*> patterns, const QString& kind,
                                     const QString& mode = QString());
[[nodiscard]] QStringList reasonKeys(const std::vector<const char*>& patterns, const QString& kind,
                                     const QString& mode = QString());
// The first translated key of the list (the last key when none is).
[[nodiscard]] QString firstTranslation(const QStringList& keys);
// The message of a reason by the table (exact compares); the reason itself when no row
// names it.
[[nodiscard]] QString reasonMessage(const QString& reason, const ReasonTable& table, const QString& kind,
                                    const QString& mode = QString());
// Throws the failure of a reply's data map that did not say "ok": an AccountError with the
// reason's message, or an error without a message when the map names no reason.
[[noreturn]] void throwRefusal(const Json& data, const ReasonTable& table, const QString& kind,
                               const QString& mode = QString());

// The data map of an account call's reply; throws ApiException for an error reply and a
// plain error for a reply without a data map.
[[nodiscard]] Json accountReplyData(const Json& reply);

// The tables of the sign-in calls, the code request, the sign-up, the password set and
// change, and the contact code and its confirmation.
[[nodiscard]] const ReasonTable& signInReasons();
[[nodiscard]] const ReasonTable& verificationReasons();
[[nodiscard]] const ReasonTable& signUpReasons();
[[nodiscard]] const ReasonTable& passwordSetReasons();
[[nodiscard]] const ReasonTable& passwordChangeReasons();
[[nodiscard]] const ReasonTable& contactCodeReasons();
[[nodiscard]] const ReasonTable& contactConfirmReasons();

} // namespace velmor::app
