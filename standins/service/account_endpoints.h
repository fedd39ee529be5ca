#pragma once
// The account endpoints of the stand-in service over an account store made from the users
// fixture. Both path families:
//   status       /api/v3/user/get, /light/dispatch/v2?cmd=status
//   token delete /api/v3/user/token/delete, /api/app/user/token/delete
//   pre-check    /api/v3/user/check-device-limit, /light/dispatch/v2?cmd=catuser
//   sign-in      /api/v3/user/signin, /light/dispatch/v2?cmd=signin
//   codes        /api/v3/send_verification/signup|password_reset,
//                /light/email/verifywithapp/v2, /light/email/verifywithappchange/v2
//   suggestions  /api/v3/username/suggestion
//   sign-up      /api/v3/user/signup, /light/dispatch/v2?cmd=signup_verify
//   password set /api/v3/user/change, /light/dispatch/v2?cmd=change
//   password     /api/v3/users/password/reset
//   contact      /api/v3/users/contact/verify/send, /api/v3/users/contact/verify/confirm
//   lookup       /api/v3/users/contact/get
//   deletion     /api/v3/user/delete, /api/app/user/delete
//
// Each fixture user is an account: its status reply without the device list ("token"
// {token, id}, "user", "tokens", and for a plan that ran out "status" "fail" with the
// reason) plus what only the service knows: "password", "state" ("active", "inactive",
// "suspicious"), "device_limit" and "referral_code". A status request lists the devices
// only when it asks with "devices". Deleting a device token removes that device and ends
// its session. Unknown tokens are refused with "invalid token".
//
// Signing in finds the account by the request's "type" (an e-mail address, a phone number
// by its digits, else the name) and checks the password and the state. An account at its
// device limit signs in only with a "tid" naming the device to sign out (the pre-check
// answers "invalid link" with the devices), unless this device ("device") holds a token
// already. A new sign-in gets a new token and token id.
//
// Verification codes are six random digits per purpose ("signup", "password_reset") and
// contact, valid for ten minutes; a contact gets at most codeLimit() codes in that time
// ("over limit"). E-mail and phone codes go to the outbox; a username gets its code back
// as a picture ("base64_verification_image"), and the outbox keeps that one too. Tests
// read codes from the store, and can script a refusal of any endpoint.
//
// A sign-up needs the last signup code of its name ("invalid code" for another or none,
// "expired code" once it ran out), a known referral code when it names one ("not found
// source") and a name no account has ("already exsited"); a device ("device") signs up at
// most the fixture's "signup_limit_per_device" accounts ("over limit users"). The new
// account keeps its kind ("signup_type"), name, contact and password, and signs in like
// any other. A password set checks the account and its password_reset code the same way.
// A password change by token refuses an ended token ("invalid token"), the current
// password ("already exsited") and the fixture's "refused_passwords" ("invalid password").
// A contact code checks the account password, refuses a contact of another account and
// counts against the code limit; its code ("contact" purpose) goes to the outbox. The
// confirmation checks that code, then sets the account's e-mail address or phone number,
// and its name when the name was that contact. The lookup lists the names of the accounts
// signed in from the request's device, those flagged "lookup_masked" with "•" for all but
// their first and last characters. A deletion needs the session's token and the account's
// uid ("uid mismatch" otherwise); it ends every session of the account and forgets the
// account.
//
// The accounts and sessions are kept in the service's state folder (savedState), so that a
// restarted service still knows its sign-ups and their sessions.
//
// Nothing here logs a code or a password. Safe to call from the service's worker threads.
#include "standins/service/endpoint_module.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace velmor::standins {

class AccountEndpoints final : public EndpointModule {
public:
    using Json = nlohmann::ordered_json;
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::chrono::minutes kCodeLifetime{10};
    static constexpr int kDefaultCodeLimit = 5;

    // `fixture` is the users fixture ({"users": [...]}); anything else gives no users.
    explicit AccountEndpoints(const Json& fixture);

    // Whether the request path (with the legacy family's "cmd") names an account endpoint.
    [[nodiscard]] static bool handlesPath(const std::string& path, const std::string& cmd);
    [[nodiscard]] bool handles(const std::string& path, const std::string& cmd) const override
    {
        return handlesPath(path, cmd);
    }
    [[nodiscard]] EndpointReply answer(const EndpointRequest& request) override
    {
        return EndpointReply::json(answer(request.path, request.cmd, request.fields));
    }

    // The request's fields: the JSON object of a POST body, else the query parameters.
    [[nodiscard]] static Json requestFields(const std::string& method, const std::string& body,
                                            const std::multimap<std::string, std::string>& query);

    // The reply body (the data map) for a request to `path` with `fields`.
    [[nodiscard]] Json answer(const std::string& path, const std::string& cmd, const Json& fields);

    // The account (as the fixture has it, with its current devices) whose session has that
    // token; null when none.
    [[nodiscard]] Json user(const std::string& token) const;

    // --- an account's plan, points and counters, which the store's endpoints change
    // The uid of the account whose session has that token; none for an unknown or ended one.
    [[nodiscard]] std::optional<std::string> uidOf(const std::string& token) const;
    // Runs `change` on the account with that uid (its fixture map: "user" with the plan,
    // the points "score" and the counters; the account's own "status" and "reason") under
    // the store's lock; false when no account has it.
    bool changeAccount(const std::string& uid, const std::function<void(Json& account)>& change);

    // --- codes
    struct SentCode {
        std::string contact;
        std::string contactType;
        std::string purpose;
        std::string code;
        std::chrono::system_clock::time_point sentAt;
    };
    // The last code sent to `contact` for `purpose` while it is valid.
    [[nodiscard]] std::optional<std::string> lastCode(const std::string& contact, const std::string& purpose) const;
    // Every code sent, oldest first; as JSON: [{contact, contact_type, purpose, code, sent_at}].
    [[nodiscard]] std::vector<SentCode> outbox() const;
    [[nodiscard]] Json outboxJson() const;
    [[nodiscard]] int codeLimit() const;
    void setCodeLimit(int perContact);
    // The store's clock (codes expire by it); the system clock by default.
    void setClock(Clock clock);

    // --- scripted refusals
    // Requests to `endpoint` (a path, with "?cmd=<cmd>" for the legacy dispatcher) are
    // refused with `reason` until cleared; no reason: a refusal that names none.
    void setRefusal(const std::string& endpoint, std::optional<std::string> reason);
    void clearRefusals();

    // --- the state folder: the accounts as they now are (sign-ups, plans, points,
    // deletions), the sessions, the sign-ups per device and the next uid and token id.
    // Codes and scripted refusals are not kept.
    [[nodiscard]] std::string stateName() const override { return "accounts"; }
    [[nodiscard]] Json savedState() const override;
    void restoreState(const Json& state) override;

private:
    struct Session {
        std::size_t account;
        long long tokenId;
    };

    [[nodiscard]] Json statusReply(const std::string& token, bool devices) const;
    [[nodiscard]] Json deleteReply(const std::string& token, const Json& tokenId);
    [[nodiscard]] Json deviceLimitReply(const Json& fields);
    [[nodiscard]] Json signInReply(const Json& fields);
    [[nodiscard]] Json codeReply(const std::string& purpose, const Json& fields);
    [[nodiscard]] Json suggestionReply() const;
    [[nodiscard]] Json signUpReply(const Json& fields);
    [[nodiscard]] Json passwordSetReply(const Json& fields);
    [[nodiscard]] Json passwordChangeReply(const Json& fields);
    [[nodiscard]] Json contactCodeReply(const Json& fields);
    [[nodiscard]] Json contactConfirmReply(const Json& fields);
    [[nodiscard]] Json lookupReply(const Json& fields) const;
    [[nodiscard]] Json accountDeleteReply(const Json& fields);
    // The refusal of a code that is not the last one sent to `contact` for `purpose`, or
    // that ran out; none for a good code.
    [[nodiscard]] std::optional<Json> codeRefusal(const std::string& contact, const std::string& purpose,
                                                  const std::string& code) const;
    // Sends a code to `contact` unless it got codeLimit() codes in the last ten minutes.
    [[nodiscard]] std::optional<std::string> sendCode(const std::string& contact, const std::string& type,
                                                      const std::string& purpose);
    // The account of a session token; none for an unknown or ended one.
    [[nodiscard]] std::optional<std::size_t> accountOfToken(const std::string& token) const;
    [[nodiscard]] static Json refusal(const char* reason);
    // The account a sign-in names, or the refusal that applies.
    [[nodiscard]] std::optional<std::size_t> findAccount(const std::string& name, const std::string& type) const;
    [[nodiscard]] std::optional<Json> credentialRefusal(const Json& fields, std::optional<std::size_t>* found) const;
    void endSessionsOfDevice(std::size_t account, long long tokenId);
    [[nodiscard]] std::string newCode();

    mutable std::mutex m_mutex;
    std::vector<Json> m_accounts;
    std::map<std::string, Session> m_sessions;
    std::map<std::string, std::optional<std::string>> m_refusals;
    std::vector<SentCode> m_outbox;
    int m_codeLimit = kDefaultCodeLimit;
    int m_signUpLimit = 0;
    std::vector<std::string> m_refusedPasswords;
    std::map<std::string, int> m_signUpsByDevice;
    long long m_nextUid = 7001;
    long long m_nextTokenId = 9001;
    Clock m_clock;
    std::mt19937 m_random;
};

} // namespace velmor::standins
