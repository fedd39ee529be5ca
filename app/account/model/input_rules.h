#pragma once
// The rules every account request and page judges typed input by. Each rule reads its
// setting from the remote configuration when it runs, so a reload changes the next
// answer; a key that is absent or null takes the built-in default. Configured patterns
// are ECMAScript-style and go through EcmaPattern: unanchored searches, ASCII \d and \w,
// a match limit. A configured e-mail or phone pattern that does not compile is replaced by
// the built-in one; any other pattern that does not compile, and every pattern that runs
// into the limit, matches nothing. The rules keep no state of their own.
#include <QString>
#include <QStringList>

#include <optional>

namespace velmor::app {

namespace input_defaults {
inline constexpr const char* kInvalidInputPattern = "[#&;]";
inline constexpr const char* kEmailPattern = R"(^\w+(?:[-+.]\w+)*@\w+(?:[-.]\w+)*\.\w+(?:[-.]\w+)*$)";
inline constexpr const char* kPhonePattern = R"(^(?:\+\s*)?(?:\d\s*){1,16}$)";
inline constexpr const char* kPhoneFormattingPattern = R"(^(?:\D*8\D*6)|\D)";
inline constexpr const char* kPhonePrepend = "86";
inline constexpr const char* kPhoneCountry = "CN";
} // namespace input_defaults

// Registration methods, which also name the account kinds.
inline constexpr const char* kMethodEmail = "email";
inline constexpr const char* kMethodPhone = "phone";
inline constexpr const char* kMethodUsername = "username";
// Modes of the code and completion pages: sign-up and forgotten password.
inline constexpr const char* kModeRegister = "register";
inline constexpr const char* kModePassSet = "pass_set";

// Accepted lengths of account names and passwords, in UTF-16 units, both bounds included.
inline constexpr int kMinAccountTextLength = 6;
inline constexpr int kMaxAccountTextLength = 32;

// Whether the text holds input the service refuses ("invalid_input_regex").
[[nodiscard]] bool containsInvalidCharacters(const QString& text);
// "email_regex" / "phone_regex" finds a match; false for none and the empty text.
[[nodiscard]] bool isEmailAddress(const std::optional<QString>& text);
[[nodiscard]] bool isPhoneNumber(const std::optional<QString>& text);
// The national digits: every match of "phone_formatting_regex" cut out, left to right.
[[nodiscard]] QString normalizePhoneDigits(const QString& text);
// The digits 0-9 of a text, in order.
[[nodiscard]] QString digitsOf(const QString& text);
// Whether a number is written with its calling code: "+" first (after blanks).
[[nodiscard]] bool carriesCallingCode(const QString& text);
// The number as the service expects it: "phone_prepend" followed by its national digits,
// whatever country the number is of (a number written with "+" included).
[[nodiscard]] QString withPhonePrefix(const QString& text);
// How a typed account name is remembered and handed on, so that withPhonePrefix of it names
// the same account again: a phone number with its calling code as "+" and its digits, one
// without by its national digits; any other name as it is.
[[nodiscard]] QString keptAccountName(const QString& text);
// How a session's name is remembered for the next sign-in: a phone account's name by its
// national digits, as a typed number is; any other name as it is.
[[nodiscard]] QString rememberedSessionName(const QString& name);
// 6 to 32 UTF-16 units.
[[nodiscard]] bool hasAccountTextLength(const QString& text);

// The sign-up switches; always off outside mode "register".
[[nodiscard]] bool phoneSignUpAllowed(const QString& mode);
[[nodiscard]] bool usernameSignUpAllowed(const QString& mode);
[[nodiscard]] bool usernameSuggestionsAllowed(const QString& mode);
// "email", then "phone" and "username" when allowed.
[[nodiscard]] QStringList offeredRegistrationMethods(const QString& mode);
// The preferred first method ("default_register_method"): "phone" or "username" as
// configured, "email" for any other value or none.
[[nodiscard]] QString defaultRegisterMethod();
// The completion page's method once the configuration is known: a "phone" method that is
// not offered becomes "username" when that is offered and a username was handed over,
// else "email"; a "username" method that is not offered becomes "email".
[[nodiscard]] QString correctedRegistrationMethod(const QString& method, const QString& mode, bool hasUsername);

// "phone_countries" upper-cased and split at "|" (empty pieces kept); ["CN"] by default.
[[nodiscard]] QStringList phoneCountries();
// "default_iso_code" upper-cased; by default the territory of the system locale, a retired
// code replaced by its successor.
[[nodiscard]] QString defaultPhoneCountry();
// The system locale's territory code (LC_ALL, LC_MESSAGES, LANG, then the toolkit's
// idea of it), upper-cased; empty when none is known.
[[nodiscard]] QString systemLocaleTerritory();
// "BU" -> "MM", "DD" -> "DE", "FX" -> "FR", "TP" -> "TL", "YD" -> "YE", "ZR" -> "CD".
[[nodiscard]] QString currentTerritoryCode(const QString& code);

// Whether the account page offers to delete the account ("acc_deletion_status").
[[nodiscard]] bool accountDeletionOffered();

// What an account call sends for a typed account: a phone number with the service's
// prefix and kind "phone", else the input as typed, kind "email" or "username". The
// input travels along as `original_username` only when the prefix changed it.
struct AccountKindAndName {
    QString kind;
    QString name;
    std::optional<QString> originalUsername;

    friend bool operator==(const AccountKindAndName&, const AccountKindAndName&) = default;
};
[[nodiscard]] AccountKindAndName accountKindAndName(const QString& input);

// The name the account menu shows: a phone number in its national digits.
[[nodiscard]] QString displayAccountName(const QString& name);

} // namespace velmor::app
