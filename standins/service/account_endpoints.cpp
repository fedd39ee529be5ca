/*
 * Answers account requests (sign-in, sign-up, verification codes, password and contact changes,
 * device lists, deletion) from accounts held in memory as JSON. A request passes through
 * requestFields into answer, which takes the lock, checks for a forced refusal, maps path and cmd
 * to an Endpoint and calls one reply method. Those reply methods share m_accounts, m_sessions and
 * m_outbox and take no lock themselves, so they rely on the one answer holds. Sessions refer to
 * accounts by position in m_accounts, so entries must keep their index. Codes go into the outbox
 * instead of being delivered, and later steps are checked against it.
 */
#include "standins/service/account_endpoints.h"

#include "standins/service/code_image.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace velmor::standins {
namespace {

using Json = nlohmann::ordered_json;

// Accepts a flag as a JSON boolean or as the exact strings "true" and "1", since query parameters
// arrive as strings. Anything else counts as false, including the number 1, "True" and a missing
// (null) value.
bool isTrue(const Json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_string())
        return value.get<std::string>() == "true" || value.get<std::string>() == "1";
    return false;
}

// Gives strings and integers one common text form, so an id stored as 7 equals a request's "7".
// Null, booleans, fractions, arrays and objects all become an empty string, which callers treat as
// absent.
std::string textOf(const Json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number_integer())
        return std::to_string(value.get<long long>());
    return {};
}

// A missing key, an unusable type and fields that are not an object all give an empty string, so
// callers can't tell a missing field from an empty one.
std::string field(const Json& fields, const char* key)
{
    return fields.is_object() ? textOf(fields.value(key, Json())) : std::string();
}

// Reduces a phone number to its ASCII digits so that formatting doesn't matter in comparisons:
// "12-34 5" and "(123) 45" both become "12345".
std::string digitsOf(const std::string& text)
{
    std::string digits;
    for (const char c : text) {
        if (c >= '0' && c <= '9')
            digits.push_back(c);
    }
    return digits;
}

std::string lowered(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char holding a non-ASCII byte can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Formats in the time zone of the process. The result has 19 characters for a four-digit year,
// which fits the 32-byte buffer with its terminator.
std::string localTime(std::chrono::system_clock::time_point at)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

// What a request asks for, independent of which path carried it. Several paths lead to the same
// value, so answer needs one case for each operation; None marks a request that no operation
// serves.
enum class Endpoint {
    None,
    Status,
    TokenDelete,
    DeviceLimit,
    SignIn,
    SignUpCode,
    ResetCode,
    Suggestions,
    SignUp,
    PasswordSet,
    PasswordChange,
    ContactCode,
    ContactConfirm,
    UsernameLookup,
    AccountDelete,
};

// A name as the lookup shows an account flagged as masked: its first and last characters
// (UTF-8 sequences kept whole) with "•" for each one between.
std::string masked(const std::string& name)
{
    std::vector<std::string> characters;
    for (std::size_t i = 0; i < name.size();) {
        // The lead byte tells how long the UTF-8 sequence is: from 0xF0 four bytes, from 0xE0
        // three, from 0xC0 two, otherwise one. If the name ends inside a sequence, substr returns
        // what is left and the loop stops.
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(name[i]);
        if (lead >= 0xF0)
            length = 4;
        else if (lead >= 0xE0)
            length = 3;
        else if (lead >= 0xC0)
            length = 2;
        characters.push_back(name.substr(i, length));
        i += length;
    }
    std::string shown;
    for (std::size_t n = 0; n < characters.size(); ++n) {
        // Names of one or two characters are hidden completely, because keeping the first and last
        // would reveal all of them. "anna" becomes "a••a", while "al" becomes "••".
        const bool kept = characters.size() > 2 && (n == 0 || n + 1 == characters.size());
        shown += kept ? characters[n] : std::string("\u2022");
    }
    return shown;
}

// Only the dispatch path looks at cmd; every other path is looked up by itself and its cmd is
// ignored. An unknown path or an unknown dispatch cmd gives None.
Endpoint endpointOf(const std::string& path, const std::string& cmd)
{
    if (path == "/light/dispatch/v2") {
        if (cmd == "status")
            return Endpoint::Status;
        if (cmd == "catuser")
            return Endpoint::DeviceLimit;
        if (cmd == "signin")
            return Endpoint::SignIn;
        if (cmd == "signup_verify")
            return Endpoint::SignUp;
        if (cmd == "change")
            return Endpoint::PasswordSet;
        return Endpoint::None;
    }
    // Built once on the first call that gets here, then only read.
    static const std::map<std::string, Endpoint> kPaths{
        {"/api/v3/user/get", Endpoint::Status},
        {"/api/v3/user/token/delete", Endpoint::TokenDelete},
        {"/api/app/user/token/delete", Endpoint::TokenDelete},
        {"/api/v3/user/check-device-limit", Endpoint::DeviceLimit},
        {"/api/v3/user/signin", Endpoint::SignIn},
        {"/api/v3/send_verification/signup", Endpoint::SignUpCode},
        {"/light/email/verifywithapp/v2", Endpoint::SignUpCode},
        {"/api/v3/send_verification/password_reset", Endpoint::ResetCode},
        {"/light/email/verifywithappchange/v2", Endpoint::ResetCode},
        {"/api/v3/username/suggestion", Endpoint::Suggestions},
        {"/api/v3/user/signup", Endpoint::SignUp},
        {"/api/v3/user/change", Endpoint::PasswordSet},
        {"/api/v3/users/password/reset", Endpoint::PasswordChange},
        {"/api/v3/users/contact/verify/send", Endpoint::ContactCode},
        {"/api/v3/users/contact/verify/confirm", Endpoint::ContactConfirm},
        {"/api/v3/users/contact/get", Endpoint::UsernameLookup},
        {"/api/v3/user/delete", Endpoint::AccountDelete},
        {"/api/app/user/delete", Endpoint::AccountDelete},
    };
    const auto it = kPaths.find(path);
    return it == kPaths.end() ? Endpoint::None : it->second;
}

} // namespace

// Starts with the system clock and a randomly seeded generator, then loads the fixture. A fixture
// without a "users" array leaves the other settings in it unread as well, so there are no
// accounts, no refused passwords and the default sign-up limit.
AccountEndpoints::AccountEndpoints(const Json& fixture)
    : m_clock([] { return std::chrono::system_clock::now(); }), m_random(std::random_device{}())
{
    if (!fixture.is_object() || !fixture.contains("users") || !fixture["users"].is_array())
        return;
    m_signUpLimit = fixture.value("signup_limit_per_device", 0);
    if (const auto refused = fixture.find("refused_passwords"); refused != fixture.end() && refused->is_array()) {
        for (const Json& password : *refused)
            m_refusedPasswords.push_back(textOf(password));
    }
    for (const Json& account : fixture["users"]) {
        if (!account.is_object())
            continue;
        m_accounts.push_back(account);
        // The position is taken right after the push because it is what the session stores.
        // Skipped entries that are not objects therefore don't shift the indexes.
        const std::size_t index = m_accounts.size() - 1;
        // An account without a token object is still loaded; it just has no open session until
        // someone signs in.
        if (!account.contains("token") || !account["token"].is_object())
            continue;
        const std::string token = textOf(account["token"].value("token", Json()));
        const std::string id = textOf(account["token"].value("id", Json()));
        // A token without an id gets token id 0.
        if (!token.empty())
            m_sessions[token] = Session{index, id.empty() ? 0 : std::stoll(id)};
    }
}

// Tells whether answer has an operation for this request. It uses only the fixed mapping, so
// forced refusals play no part and no lock is needed.
bool AccountEndpoints::handlesPath(const std::string& path, const std::string& cmd)
{
    return endpointOf(path, cmd) != Endpoint::None;
}

// Prefers a POST body that is a JSON object and otherwise falls back to the query, so an empty
// body, malformed JSON or a JSON array all end up with the query parameters.
AccountEndpoints::Json AccountEndpoints::requestFields(const std::string& method, const std::string& body,
                                                       const std::multimap<std::string, std::string>& query)
{
    if (method == "POST" && !body.empty()) {
        // With exceptions off, a parse error yields a discarded value that is not an object, and
        // control falls through to the query.
        Json parsed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
        if (parsed.is_object())
            return parsed;
    }
    Json fields = Json::object();
    // When a key appears more than once in the query, each assignment overwrites the one before,
    // so the last value wins.
    for (const auto& [key, value] : query)
        fields[key] = value;
    return fields;
}

// Builds the common failure reply. A null reason leaves the "reason" key out entirely, which is
// how a refusal set without a reason is shown.
AccountEndpoints::Json AccountEndpoints::refusal(const char* reason)
{
    Json reply = Json::object();
    reply["status"] = "fail";
    if (reason)
        reply["reason"] = reason;
    return reply;
}

// Returns the whole stored account for a session token, not just its "user" part, or null when the
// token has no session.
AccountEndpoints::Json AccountEndpoints::user(const std::string& token) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(token);
    return it == m_sessions.end() ? Json() : m_accounts[it->second.account];
}

// The result is empty (nullopt) when the token has no session, but an empty string when the
// account exists without a usable uid.
std::optional<std::string> AccountEndpoints::uidOf(const std::string& token) const
{
    std::lock_guard lock(m_mutex);
    const std::optional<std::size_t> found = accountOfToken(token);
    if (!found)
        return std::nullopt;
    const Json& user = m_accounts[*found].value("user", Json::object());
    return textOf(user.value("uid", Json()));
}

// Runs change on the first account with this uid and returns whether one was found. The lock is
// held while change runs, so its edits can't interleave with a request.
bool AccountEndpoints::changeAccount(const std::string& uid, const std::function<void(Json& account)>& change)
{
    std::lock_guard lock(m_mutex);
    for (Json& account : m_accounts) {
        // This is a copy, kept alive by the reference, so change may rewrite the account's "user"
        // object freely.
        const Json& user = account.value("user", Json::object());
        if (textOf(user.value("uid", Json())) == uid) {
            change(account);
            return true;
        }
    }
    return false;
}

// Describes the session's account; the device list is added only on request. Sign-in and device
// removal build their replies here too, so the token must already, or still, have a session when
// this is called.
AccountEndpoints::Json AccountEndpoints::statusReply(const std::string& token, bool devices) const
{
    const auto it = m_sessions.find(token);
    if (it == m_sessions.end())
        return refusal("invalid token");
    const Json& account = m_accounts[it->second.account];
    Json reply = Json::object();
    reply["status"] = account.value("status", "ok");
    // An account may carry its own status and reason, and these replace the plain "ok" answer.
    if (account.contains("reason"))
        reply["reason"] = account["reason"];
    reply["token"] = Json{{"token", token}, {"id", it->second.tokenId}};
    reply["user"] = account.value("user", Json::object());
    if (devices)
        reply["tokens"] = account.value("tokens", Json::array());
    return reply;
}

// Both the account and the token id must match. Erasing returns the next iterator, which keeps the
// walk valid while entries disappear.
void AccountEndpoints::endSessionsOfDevice(std::size_t account, long long tokenId)
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it->second.account == account && it->second.tokenId == tokenId)
            it = m_sessions.erase(it);
        else
            ++it;
    }
}

AccountEndpoints::Json AccountEndpoints::deleteReply(const std::string& token, const Json& tokenId)
{
    const auto it = m_sessions.find(token);
    if (it == m_sessions.end())
        return refusal("invalid token");
    // Copied because the map entry may be this very device's session, which is erased before the
    // method returns.
    const Session session = it->second;
    Json& account = m_accounts[session.account];
    const std::string id = textOf(tokenId);
    Json& tokens = account["tokens"];
    // The lookup with [] creates a null entry when the account has no list, and this turns it into
    // an empty array that can be walked.
    if (!tokens.is_array())
        tokens = Json::array();
    bool removed = false;
    for (auto device = tokens.begin(); device != tokens.end(); ++device) {
        if (device->is_object() && textOf(device->value("id", Json())) == id) {
            tokens.erase(device);
            removed = true;
            // Erasing invalidates the loop's iterator, so the walk has to stop here.
            break;
        }
    }
    if (!removed)
        return refusal("token not found");
    // The reply is built after the entry is gone but before the session ends. Then it shows the
    // shortened list, and a device that signs itself out still gets a normal answer instead of
    // "invalid token".
    Json reply = statusReply(token, /*devices=*/true);
    // A device signed out ends its session, this device's own included.
    endSessionsOfDevice(session.account, std::stoll(id));
    return reply;
}

// Needs both a live token and the uid of that token's account, so a token alone doesn't delete
// anything.
AccountEndpoints::Json AccountEndpoints::accountDeleteReply(const Json& fields)
{
    const auto it = m_sessions.find(field(fields, "token"));
    if (it == m_sessions.end())
        return refusal("invalid token");
    // The index is copied out first because the loop below erases the session that the iterator
    // points to.
    const std::size_t index = it->second.account;
    const std::string uid = textOf(m_accounts[index].value("user", Json::object()).value("uid", Json()));
    // An account without a uid is refused even when the request has none either; otherwise two
    // empty strings would count as a match.
    if (uid.empty() || uid != field(fields, "uid"))
        return refusal("uid mismatch");
    // The account keeps its place (sessions refer to accounts by position) but nothing of
    // it: no name, contact or password finds it, and all its sessions end.
    m_accounts[index] = Json{{"deleted", true}};
    for (auto session = m_sessions.begin(); session != m_sessions.end();) {
        if (session->second.account == index)
            session = m_sessions.erase(session);
        else
            ++session;
    }
    return Json{{"status", "ok"}};
}

// Returns the position of the first match. Emails compare without regard to letter case, phones by
// digits only, and any other type means an exact, case-sensitive match on the user name. An empty
// name matches nothing.
std::optional<std::size_t> AccountEndpoints::findAccount(const std::string& name, const std::string& type) const
{
    if (name.empty())
        return std::nullopt;
    for (std::size_t i = 0; i < m_accounts.size(); ++i) {
        const Json user = m_accounts[i].value("user", Json::object());
        const std::string email = textOf(user.value("email", Json()));
        const std::string phone = digitsOf(textOf(user.value("phone", Json())));
        const std::string username = textOf(user.value("name", Json()));
        // The check for an empty stored value matters: without it, a phone search with no digits
        // in it would match every account that has no phone.
        const bool matches = type == "email"   ? !email.empty() && lowered(email) == lowered(name)
                             : type == "phone" ? !phone.empty() && phone == digitsOf(name)
                                               : !username.empty() && username == name;
        if (matches)
            return i;
    }
    return std::nullopt;
}

// Shared by the device check and sign-in so that both refuse for the same reasons. An empty result
// means the credentials hold, and only then may the caller rely on *found being set.
std::optional<AccountEndpoints::Json> AccountEndpoints::credentialRefusal(const Json& fields,
                                                                          std::optional<std::size_t>* found) const
{
    *found = findAccount(field(fields, "name"), field(fields, "type"));
    if (!*found)
        return refusal("not found");
    const Json& account = m_accounts[**found];
    if (textOf(account.value("password", Json())) != field(fields, "password"))
        return refusal("invalid user or password");
    // The state is looked at after the password, so someone with a wrong password gets "invalid
    // user or password" and doesn't learn that the account is inactive or suspicious. A missing
    // state counts as active.
    const std::string state = textOf(account.value("state", Json("active")));
    if (state == "inactive")
        return refusal("not active user");
    if (state == "suspicious")
        return refusal("suspicious activity");
    return std::nullopt;
}

// Tells whether a sign-in from this device would fit, without changing anything. When it wouldn't,
// the reply lists the devices, whose ids signInReply accepts as "tid" to replace one.
AccountEndpoints::Json AccountEndpoints::deviceLimitReply(const Json& fields)
{
    std::optional<std::size_t> found;
    if (auto refused = credentialRefusal(fields, &found))
        return *refused;
    const Json& account = m_accounts[*found];
    const Json tokens = account.value("tokens", Json::array());
    const long long limit = account.value("device_limit", 0LL);
    const std::string device = field(fields, "device");
    // A device already on the list passes even at the limit, because signing in again replaces its
    // own entry. An empty device name never counts as listed.
    const bool holdsToken = !device.empty() && std::any_of(tokens.begin(), tokens.end(), [&device](const Json& t) {
        return t.is_object() && textOf(t.value("device", Json())) == device;
    });
    // A limit of 0 or less means unlimited. With a limit of 3, a new device passes while 2 are
    // listed and is refused once there are 3.
    if (limit <= 0 || static_cast<long long>(tokens.size()) < limit || holdsToken)
        return Json{{"status", "ok"}};
    Json reply = refusal("invalid link");
    reply["tokens"] = tokens;
    return reply;
}

// Opens a session and records the device. It first decides which entry, if any, the new one
// replaces, then checks the limit, and changes the list only after all refusals are ruled out.
AccountEndpoints::Json AccountEndpoints::signInReply(const Json& fields)
{
    std::optional<std::size_t> found;
    if (auto refused = credentialRefusal(fields, &found))
        return *refused;
    Json& account = m_accounts[*found];
    Json& tokens = account["tokens"];
    if (!tokens.is_array())
        tokens = Json::array();
    const std::string device = field(fields, "device");
    const std::string tid = field(fields, "tid");
    const long long limit = account.value("device_limit", 0LL);
    auto replaced = tokens.end();
    for (auto it = tokens.begin(); it != tokens.end(); ++it) {
        const std::string id = it->is_object() ? textOf(it->value("id", Json())) : std::string();
        // A given tid alone decides what is replaced; the device name is compared only when there
        // is no tid.
        const bool named = !tid.empty() && id == tid;
        const bool same = tid.empty() && !device.empty() && it->is_object() && textOf(it->value("device", Json())) == device;
        if (named || same) {
            replaced = it;
            break;
        }
    }
    // A tid that matches nothing is refused rather than treated as a new device.
    if (!tid.empty() && replaced == tokens.end())
        return refusal("token not found");
    // The limit applies only when the list would grow. With 3 of 3 devices listed, a sign-in that
    // replaces one leaves the count at 3 and goes through.
    if (replaced == tokens.end() && limit > 0 && static_cast<long long>(tokens.size()) >= limit)
        return refusal("invalid link");
    if (replaced != tokens.end()) {
        // The old sessions must end before the erase, because the id is read from the entry that
        // the erase destroys.
        endSessionsOfDevice(*found, std::stoll(textOf(replaced->value("id", Json()))));
        tokens.erase(replaced);
    }

    const long long tokenId = m_nextTokenId++;
    // The running id keeps tokens of successive sign-ins apart even if the random part repeats.
    const std::string token = "standin-session-" + std::to_string(tokenId) + "-" + newCode();
    tokens.push_back(Json{{"id", tokenId},
                          {"device", device.empty() ? "unknown" : device},
                          {"platform", field(fields, "platform")},
                          {"device_name", field(fields, "device_name")},
                          {"device_model", field(fields, "device_model")},
                          {"device_os_version", field(fields, "device_os_version")},
                          {"last_used", localTime(m_clock())}});
    // Has to precede statusReply, which looks the new token up in m_sessions.
    m_sessions[token] = Session{*found, tokenId};
    return statusReply(token, /*devices=*/true);
}

// Draws from 0 to 999999 and pads with zeros to six digits, so 42 becomes "000042"; the buffer has
// room for that and the terminator. It advances the shared generator, so the lock must be held.
std::string AccountEndpoints::newCode()
{
    std::uniform_int_distribution<int> digits(0, 999'999);
    char text[8];
    std::snprintf(text, sizeof text, "%06d", digits(m_random));
    return text;
}

// Sign-up needs a name that isn't taken, while a password reset needs an existing account in good
// standing. Both then record a code through sendCode.
AccountEndpoints::Json AccountEndpoints::codeReply(const std::string& purpose, const Json& fields)
{
    const std::string name = field(fields, "name");
    std::string type = field(fields, "type");
    // Anything but email or phone is handled as a user name, so the type stored and returned is
    // one of three values.
    if (type != "email" && type != "phone")
        type = "username";
    const std::optional<std::size_t> found = findAccount(name, type);
    if (purpose == "signup" && found)
        return refusal("already exsited");
    if (purpose == "password_reset") {
        if (!found)
            return refusal("not found");
        const std::string state = textOf(m_accounts[*found].value("state", Json("active")));
        if (state == "inactive")
            return refusal("not active user");
        if (state == "suspicious")
            return refusal("suspicious activity");
    }
    // Reached with an empty name only for sign-up, since findAccount finds nothing for it and a
    // reset has already answered "not found".
    if (name.empty())
        return refusal(("invalid " + type).c_str());

    const std::optional<std::string> code = sendCode(name, type, purpose);
    if (!code)
        return refusal("over limit");
    Json reply = Json{{"status", "ok"}, {"contact", name}, {"contact_type", type}};
    // A user name has no mailbox or phone to send to, so the code travels in the reply as an
    // image.
    if (type == "username")
        reply["base64_verification_image"] = codeImageBase64(*code);
    return reply;
}

// Records a code and returns it, or returns nothing when the contact has reached its limit.
// Refused attempts are not recorded and so don't prolong the wait.
std::optional<std::string> AccountEndpoints::sendCode(const std::string& contact, const std::string& type,
                                                      const std::string& purpose)
{
    const auto now = m_clock();
    // Codes of every purpose count together, and only those younger than kCodeLifetime. With a
    // limit of 2, one sign-up code and one reset code block a third until the older one has aged
    // out.
    const auto recent = std::count_if(m_outbox.begin(), m_outbox.end(), [&](const SentCode& sent) {
        return sent.contact == contact && now - sent.sentAt < kCodeLifetime;
    });
    if (recent >= m_codeLimit)
        return std::nullopt;
    m_outbox.push_back(SentCode{contact, type, purpose, newCode(), now});
    return m_outbox.back().code;
}

// An empty result means the code is accepted. Contact and purpose must equal what sendCode stored,
// character for character, so a sign-up code can't reset a password.
std::optional<AccountEndpoints::Json> AccountEndpoints::codeRefusal(const std::string& contact,
                                                                    const std::string& purpose,
                                                                    const std::string& code) const
{
    // Walks from newest to oldest and judges only the latest code for this contact and purpose.
    // Once a second code is sent, the first one is answered with "invalid code".
    for (auto it = m_outbox.rbegin(); it != m_outbox.rend(); ++it) {
        if (it->contact != contact || it->purpose != purpose)
            continue;
        if (it->code != code)
            break;
        // A code whose age equals the lifetime exactly has already expired, matching the strict
        // comparison in sendCode and lastCode.
        if (m_clock() - it->sentAt >= kCodeLifetime)
            return refusal("expired code");
        return std::nullopt;
    }
    return refusal("invalid code");
}

std::optional<std::size_t> AccountEndpoints::accountOfToken(const std::string& token) const
{
    const auto it = m_sessions.find(token);
    return it == m_sessions.end() ? std::nullopt : std::optional<std::size_t>(it->second.account);
}

// Checks the name, the referral, the code and the device's count, in that order, then appends the
// account. No session is opened and the device list starts empty, so the new user still has to
// sign in.
AccountEndpoints::Json AccountEndpoints::signUpReply(const Json& fields)
{
    const std::string name = field(fields, "name");
    std::string type = field(fields, "type");
    if (type != "email" && type != "phone")
        type = "username";
    if (findAccount(name, type))
        return refusal("already exsited");
    const std::string referral = field(fields, "invitation_code");
    // The referral is optional, but when given it must be the referral_code of some existing
    // account.
    if (!referral.empty() && std::none_of(m_accounts.begin(), m_accounts.end(), [&referral](const Json& account) {
            return textOf(account.value("referral_code", Json())) == referral;
        }))
        return refusal("not found source");
    if (auto refused = codeRefusal(name, "signup", field(fields, "code")))
        return *refused;
    const std::string device = field(fields, "device");
    // Counted last, so attempts refused for another reason don't use up the device's allowance.
    // With a limit of 2, the third successful sign-up is refused; 0 or less turns the limit off.
    // Requests without a device share one count.
    int& signUps = m_signUpsByDevice[device];
    if (m_signUpLimit > 0 && signUps >= m_signUpLimit)
        return refusal("over limit users");
    ++signUps;

    const long long uid = m_nextUid++;
    Json user = Json::object();
    user["app"] = "brello";
    user["uid"] = std::to_string(uid);
    // The name used to sign up becomes the user name, also when it is an email or phone.
    // contactConfirmReply depends on this when the contact changes.
    user["name"] = name;
    user["email"] = type == "email" ? name : std::string();
    user["phone"] = type == "phone" ? name : std::string();
    user["access"] = Json{{"type", "free"}};
    user["score"] = "0";
    user["endtime"] = "2099-01-01 00:00:00";
    user["initime"] = localTime(m_clock());
    user["allflow"] = "1073741824";
    user["flow_infinite"] = "false";
    // Appending leaves existing positions as they were, so open sessions keep pointing to their
    // own accounts.
    m_accounts.push_back(Json{{"kind", "signed_up"},
                              {"signup_type", type},
                              {"password", field(fields, "password")},
                              {"state", "active"},
                              {"device_limit", 3},
                              {"referral_code", "NEW" + std::to_string(uid)},
                              {"user", user},
                              {"tokens", Json::array()}});
    return Json{{"status", "ok"}};
}

// Second half of the reset flow: the code must come from an earlier "password_reset" request. The
// name has to be spelled as it was there, because codes compare exactly even where findAccount
// ignores letter case or formatting.
AccountEndpoints::Json AccountEndpoints::passwordSetReply(const Json& fields)
{
    const std::string name = field(fields, "name");
    const std::optional<std::size_t> found = findAccount(name, field(fields, "type"));
    if (!found)
        return refusal("not found");
    Json& account = m_accounts[*found];
    const std::string state = textOf(account.value("state", Json("active")));
    if (state == "inactive")
        return refusal("not active user");
    if (state == "suspicious")
        return refusal("suspicious activity");
    if (auto refused = codeRefusal(name, "password_reset", field(fields, "code")))
        return *refused;
    account["password"] = field(fields, "password");
    return Json{{"status", "ok"}};
}

// Changes the password of a signed-in user; the session token stands in for a code. The current
// password is refused as a new one, and so is any on the fixture's refused list.
AccountEndpoints::Json AccountEndpoints::passwordChangeReply(const Json& fields)
{
    const std::optional<std::size_t> found = accountOfToken(field(fields, "token"));
    if (!found)
        return refusal("invalid token");
    Json& account = m_accounts[*found];
    const std::string password = field(fields, "new_password");
    if (password == textOf(account.value("password", Json())))
        return refusal("already exsited");
    if (std::find(m_refusedPasswords.begin(), m_refusedPasswords.end(), password) != m_refusedPasswords.end())
        return refusal("invalid password");
    account["password"] = password;
    return Json{{"status", "ok"}};
}

// First half of a contact change: checks the session and the password, then records a code for the
// new contact. The account itself stays unchanged until contactConfirmReply.
AccountEndpoints::Json AccountEndpoints::contactCodeReply(const Json& fields)
{
    const std::optional<std::size_t> found = accountOfToken(field(fields, "token"));
    if (!found)
        return refusal("invalid token");
    if (textOf(m_accounts[*found].value("password", Json())) != field(fields, "password"))
        return refusal("invalid password");
    const std::string type = field(fields, "type");
    const std::string contact = field(fields, "contact");
    if ((type != "email" && type != "phone") || contact.empty())
        return refusal(("invalid " + (type.empty() ? std::string("email") : type)).c_str());
    // Only another account's ownership blocks the request; a user may verify a contact they
    // already have.
    if (const auto owner = findAccount(contact, type); owner && *owner != *found)
        return refusal("already exsited");
    if (!sendCode(contact, type, "contact"))
        return refusal("over limit");
    return Json{{"status", "ok"}};
}

// Repeats the session, password and ownership checks, because the account or the contact's owner
// may have changed since the code was sent.
AccountEndpoints::Json AccountEndpoints::contactConfirmReply(const Json& fields)
{
    const std::optional<std::size_t> found = accountOfToken(field(fields, "token"));
    if (!found)
        return refusal("invalid token");
    Json& account = m_accounts[*found];
    if (textOf(account.value("password", Json())) != field(fields, "password"))
        return refusal("invalid password");
    const std::string type = field(fields, "type");
    const std::string contact = field(fields, "contact");
    if (type != "email" && type != "phone")
        return refusal(("invalid " + type).c_str());
    if (const auto owner = findAccount(contact, type); owner && *owner != *found)
        return refusal("already exsited");
    if (auto refused = codeRefusal(contact, "contact", field(fields, "code")))
        return *refused;
    Json& user = account["user"];
    const std::string previous = textOf(user.value(type, Json()));
    const std::string name = textOf(user.value("name", Json()));
    // Must be worked out before the contact is overwritten. An account that signed up by email has
    // that email as its name, and the name should follow the change; a name chosen separately
    // stays.
    const bool nameWasContact = !previous.empty()
                                && (type == "email" ? lowered(name) == lowered(previous)
                                                    : !digitsOf(name).empty() && digitsOf(name) == digitsOf(previous));
    user[type] = contact;
    if (nameWasContact)
        user["name"] = contact;
    return Json{{"status", "ok"}};
}

// Finds accounts by the device entries in their lists, not by open sessions. Without a device the
// reply is still "ok", with an empty list.
AccountEndpoints::Json AccountEndpoints::lookupReply(const Json& fields) const
{
    const std::string device = field(fields, "device");
    Json names = Json::array();
    for (const Json& account : m_accounts) {
        const Json tokens = account.value("tokens", Json::array());
        const bool signedInHere = !device.empty() && std::any_of(tokens.begin(), tokens.end(), [&device](const Json& t) {
            return t.is_object() && textOf(t.value("device", Json())) == device;
        });
        const std::string name = textOf(account.value("user", Json::object()).value("name", Json()));
        if (!signedInHere || name.empty())
            continue;
        names.push_back(isTrue(account.value("lookup_masked", Json())) ? masked(name) : name);
    }
    return Json{{"status", "ok"}, {"usernames", names}};
}

// Tries velmor_user_101, 102 and so on until three are free; if 102 is taken, the answer is 101,
// 103 and 104. Nothing is reserved, so a suggestion can be taken before it is used.
AccountEndpoints::Json AccountEndpoints::suggestionReply() const
{
    Json names = Json::array();
    for (int n = 1; names.size() < 3; ++n) {
        const std::string candidate = "velmor_user_" + std::to_string(100 + n);
        if (!findAccount(candidate, "username"))
            names.push_back(candidate);
    }
    return Json{{"status", "ok"}, {"username_suggestions", names}};
}

// Entry point for every request. The lock spans the whole operation, so a check and the change
// that depends on it can't be split by another request.
AccountEndpoints::Json AccountEndpoints::answer(const std::string& path, const std::string& cmd, const Json& fields)
{
    std::lock_guard lock(m_mutex);
    // Refusals are keyed by path, with "?cmd=" and the command added when there is one, so a
    // single dispatch command can be refused while the others keep working. They are checked first
    // and leave the state untouched.
    const std::string key = cmd.empty() ? path : path + "?cmd=" + cmd;
    if (const auto refused = m_refusals.find(key); refused != m_refusals.end())
        return refusal(refused->second ? refused->second->c_str() : nullptr);
    switch (endpointOf(path, cmd)) {
    case Endpoint::Status:
        return statusReply(field(fields, "token"), fields.is_object() && isTrue(fields.value("devices", Json())));
    case Endpoint::TokenDelete:
        return deleteReply(field(fields, "token"), fields.is_object() ? fields.value("tid", Json()) : Json());
    case Endpoint::DeviceLimit:
        return deviceLimitReply(fields);
    case Endpoint::SignIn:
        return signInReply(fields);
    case Endpoint::SignUpCode:
        return codeReply("signup", fields);
    case Endpoint::ResetCode:
        return codeReply("password_reset", fields);
    case Endpoint::Suggestions:
        return suggestionReply();
    case Endpoint::SignUp:
        return signUpReply(fields);
    case Endpoint::PasswordSet:
        return passwordSetReply(fields);
    case Endpoint::PasswordChange:
        return passwordChangeReply(fields);
    case Endpoint::ContactCode:
        return contactCodeReply(fields);
    case Endpoint::ContactConfirm:
        return contactConfirmReply(fields);
    case Endpoint::UsernameLookup:
        return lookupReply(fields);
    case Endpoint::AccountDelete:
        return accountDeleteReply(fields);
    case Endpoint::None:
        break;
    }
    // Unlike a refusal, this reply has a reason but no "status".
    Json reply = Json::object();
    reply["reason"] = "unknown endpoint " + path;
    return reply;
}

// Returns the newest code for the contact and purpose while it is valid. An expired newest code
// ends the search, since the ones before it are no younger.
std::optional<std::string> AccountEndpoints::lastCode(const std::string& contact, const std::string& purpose) const
{
    std::lock_guard lock(m_mutex);
    const auto now = m_clock();
    for (auto it = m_outbox.rbegin(); it != m_outbox.rend(); ++it) {
        if (it->contact == contact && it->purpose == purpose)
            return now - it->sentAt < kCodeLifetime ? std::optional<std::string>(it->code) : std::nullopt;
    }
    return std::nullopt;
}

std::vector<AccountEndpoints::SentCode> AccountEndpoints::outbox() const
{
    std::lock_guard lock(m_mutex);
    return m_outbox;
}

// Works on the copy that outbox returns, so the lock is released before the list is formatted.
AccountEndpoints::Json AccountEndpoints::outboxJson() const
{
    Json list = Json::array();
    for (const SentCode& sent : outbox()) {
        list.push_back(Json{{"contact", sent.contact},
                            {"contact_type", sent.contactType},
                            {"purpose", sent.purpose},
                            {"code", sent.code},
                            {"sent_at", localTime(sent.sentAt)}});
    }
    return list;
}

int AccountEndpoints::codeLimit() const
{
    std::lock_guard lock(m_mutex);
    return m_codeLimit;
}

void AccountEndpoints::setCodeLimit(int perContact)
{
    std::lock_guard lock(m_mutex);
    m_codeLimit = perContact;
}

// This clock sets the age of codes as well as the recorded times, so moving it forward expires
// codes without waiting.
void AccountEndpoints::setClock(Clock clock)
{
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

// Forces one endpoint to fail until clearRefusals is called. The endpoint must be written the way
// answer builds its key, and an empty reason gives a bare "fail".
void AccountEndpoints::setRefusal(const std::string& endpoint, std::optional<std::string> reason)
{
    std::lock_guard lock(m_mutex);
    m_refusals[endpoint] = std::move(reason);
}

void AccountEndpoints::clearRefusals()
{
    std::lock_guard lock(m_mutex);
    m_refusals.clear();
}

// Captures accounts, sessions, sign-up counts and both id counters under one lock, so they fit
// together. Outbox, refusals, limits and clock are not part of it, and restoreState leaves them as
// they are.
AccountEndpoints::Json AccountEndpoints::savedState() const
{
    const std::lock_guard lock(m_mutex);
    Json sessions = Json::object();
    for (const auto& [token, session] : m_sessions)
        sessions[token] = Json{{"account", session.account}, {"token_id", session.tokenId}};
    Json signUps = Json::object();
    for (const auto& [device, count] : m_signUpsByDevice)
        signUps[device] = count;
    return Json{{"accounts", m_accounts},
                {"sessions", std::move(sessions)},
                {"signups_by_device", std::move(signUps)},
                {"next_uid", m_nextUid},
                {"next_token_id", m_nextTokenId}};
}

// Reads everything into local values first and replaces the members only at the end, so a missing
// key, a wrong type or a bad index throws with the current state intact.
void AccountEndpoints::restoreState(const Json& state)
{
    std::vector<Json> accounts;
    for (const Json& account : state.at("accounts")) {
        if (!account.is_object())
            throw std::invalid_argument("an account is not an object");
        accounts.push_back(account);
    }
    std::map<std::string, Session> sessions;
    for (const auto& [token, session] : state.at("sessions").items()) {
        const auto index = session.at("account").get<std::size_t>();
        // Sessions index m_accounts without a bounds check elsewhere, so an index past the end has
        // to be stopped here.
        if (index >= accounts.size())
            throw std::invalid_argument("a session names no account");
        sessions[token] = Session{index, session.at("token_id").get<long long>()};
    }
    std::map<std::string, int> signUps;
    for (const auto& [device, count] : state.at("signups_by_device").items())
        signUps[device] = count.get<int>();
    const auto nextUid = state.at("next_uid").get<long long>();
    const auto nextTokenId = state.at("next_token_id").get<long long>();

    // Both counters are restored together with the accounts and sessions, so new uids and token
    // ids continue from where the saved state left off.
    const std::lock_guard lock(m_mutex);
    m_accounts = std::move(accounts);
    m_sessions = std::move(sessions);
    m_signUpsByDevice = std::move(signUps);
    m_nextUid = nextUid;
    m_nextTokenId = nextTokenId;
}

} // namespace velmor::standins
