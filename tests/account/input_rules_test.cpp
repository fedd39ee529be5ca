// The account input rules against the remote configuration as it stands when each rule
// runs: the three pattern tests, the phone normalisations, the length bounds, the sign-up
// methods, the phone countries, the kind and name of a typed account, and hostile or
// broken configured patterns.
#include "app/account/model/input_rules.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/config/remote_config.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmor::app {
namespace {

class InputRules : public ::testing::Test {
protected:
    InputRules() { RemoteConfig::resetForTesting(); }
    ~InputRules() override
    {
        RemoteConfig::resetForTesting();
        resetConfigSeams();
    }

    // Installs a configuration of these values (null stays null), as a load does.
    static void configure(const Json& values) { RemoteConfig::setConfigMap(Json{{"config", values}}, QStringLiteral("en")); }
};

std::optional<QString> text(const char* utf8)
{
    return utf8 ? std::optional<QString>(QString::fromUtf8(utf8)) : std::nullopt;
}

TEST_F(InputRules, NullEmptyTextAndEmptyPatternAreNeverAMatch)
{
    // By default: the null and the empty text fail every test.
    EXPECT_FALSE(isEmailAddress(std::nullopt));
    EXPECT_FALSE(isPhoneNumber(std::nullopt));
    EXPECT_FALSE(isEmailAddress(QString()));
    EXPECT_FALSE(isPhoneNumber(QString()));
    EXPECT_FALSE(containsInvalidCharacters(QString()));

    // An empty pattern makes each test false; a null one is the default again.
    configure({{"invalid_input_regex", ""}, {"email_regex", ""}, {"phone_regex", ""}});
    EXPECT_FALSE(containsInvalidCharacters(QStringLiteral("a#b")));
    EXPECT_FALSE(isEmailAddress(QStringLiteral("ann@mail.com")));
    EXPECT_FALSE(isPhoneNumber(QStringLiteral("13800138000")));
    configure({{"invalid_input_regex", nullptr}, {"email_regex", nullptr}, {"phone_regex", nullptr}});
    EXPECT_TRUE(containsInvalidCharacters(QStringLiteral("a#b")));
    EXPECT_TRUE(isEmailAddress(QStringLiteral("ann@mail.com")));
    EXPECT_TRUE(isPhoneNumber(QStringLiteral("13800138000")));
}

TEST_F(InputRules, DefaultPatterns)
{
    const struct {
        const char* text;
        bool invalid;
        bool email;
        bool phone;
    } cases[] = {
        {"a#b", true, false, false},
        {"tom&jerry", true, false, false},
        {"x;", true, false, false},
        {"plain text", false, false, false},
        // Local parts joined by a dot, a plus, a hyphen.
        {"ann.lee@mail.com", false, true, false},
        {"ann+news@mail.com", false, true, false},
        {"ann-lee@mail.co.uk", false, true, false},
        {"ann_lee@sub-domain.mail.com", false, true, false},
        {"ann.@mail.com", false, false, false},
        {"ann@localhost", false, false, false},
        {"@mail.com", false, false, false},
        // "$" does not match before a final line break; \w is ASCII.
        {"a@b.cc\n", false, false, false},
        {"jos\xc3\xa9@mail.com", false, false, false},
        {"ann@m\xc3\xa4il.com", false, false, false},
        {" ann@mail.com", false, false, false},
        // A phone number: an optional "+", blanks after it and after each digit, 1 to 16 digits.
        {"13800138000", false, false, true},
        {"+86 138 0013 8000", false, false, true},
        {"+ 8613800138000", false, false, true},
        {"1 ", false, false, true},
        {"1234567890123456", false, false, true},
        {"12345678901234567", false, false, false},
        {"138-0013-8000", false, false, false},
        {"(010) 6552 9988", false, false, false},
        {" 138", false, false, false},
        {"+", false, false, false},
        {"\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93", false, false, false}, // full-width digits
        // A trailing line break is a blank after a digit.
        {"13800138000\n", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString input = QString::fromUtf8(c.text);
        EXPECT_EQ(containsInvalidCharacters(input), c.invalid);
        EXPECT_EQ(isEmailAddress(input), c.email);
        EXPECT_EQ(isPhoneNumber(input), c.phone);
    }
}

TEST_F(InputRules, ConfiguredPatternsAreUnanchoredSearches)
{
    configure({{"email_regex", "@"}, {"phone_regex", "\\d{3}"}, {"invalid_input_regex", "<"}});
    EXPECT_TRUE(isEmailAddress(QStringLiteral("no dots @ all")));
    EXPECT_TRUE(isPhoneNumber(QStringLiteral("call 555 now")));
    EXPECT_FALSE(isPhoneNumber(QStringLiteral("55")));
    EXPECT_TRUE(containsInvalidCharacters(QStringLiteral("a<b")));
    EXPECT_FALSE(containsInvalidCharacters(QStringLiteral("a#b")));
}

TEST_F(InputRules, ARuleReadsTheConfigurationEachTimeItRuns)
{
    const QString name = QStringLiteral("ann%lee");
    EXPECT_FALSE(containsInvalidCharacters(name));
    configure({{"invalid_input_regex", "%"}, {"phone_register_status", "on"}});
    EXPECT_TRUE(containsInvalidCharacters(name));
    EXPECT_TRUE(phoneSignUpAllowed(QStringLiteral("register")));
    configure({{"invalid_input_regex", "[#&;]"}});
    EXPECT_FALSE(containsInvalidCharacters(name));
    EXPECT_FALSE(phoneSignUpAllowed(QStringLiteral("register")));
}

TEST_F(InputRules, BrokenAndHostilePatternsMatchNothing)
{
    // A forbidden-input or formatting pattern that does not compile finds nothing: every
    // text goes through, nothing is cut.
    configure({{"invalid_input_regex", "[#&;"}, {"phone_formatting_regex", "(?<"}});
    EXPECT_FALSE(containsInvalidCharacters(QStringLiteral("a#b")));
    EXPECT_EQ(normalizePhoneDigits(QStringLiteral("+86 138")), QStringLiteral("+86 138"));

    // Catastrophic backtracking ends at the match limit as no match, on a long input too.
    const QString longInput = QString(10'000, u'a') + QLatin1Char('!');
    configure({{"invalid_input_regex", "(a+)+$"}, {"email_regex", "^(a|aa)+$"}, {"phone_formatting_regex", "(a+)+$"}});
    EXPECT_FALSE(containsInvalidCharacters(longInput));
    EXPECT_FALSE(isEmailAddress(longInput));
    EXPECT_EQ(normalizePhoneDigits(longInput), longInput);
}

// An e-mail or phone pattern that does not compile gives way to the built-in one, so that
// addresses and numbers are still told from user names.
TEST_F(InputRules, BrokenShapePatternsFallBackToTheBuiltInOnes)
{
    const struct {
        const char* text;
        bool email;
        bool phone;
    } cases[] = {
        {"ann@mail.com", true, false},
        {"ann.@mail.com", false, false},
        {"+86 138 0013 8000", false, true},
        {"12345678901234567", false, false},
        {"ann_b", false, false},
    };
    for (const char* broken : {"(\\w+@", "[a-", "(?<x"}) {
        configure({{"email_regex", broken}, {"phone_regex", broken}});
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(broken) + " / " + c.text);
            EXPECT_EQ(isEmailAddress(QString::fromUtf8(c.text)), c.email);
            EXPECT_EQ(isPhoneNumber(QString::fromUtf8(c.text)), c.phone);
            EXPECT_EQ(accountKindAndName(QString::fromUtf8(c.text)).kind,
                      QString::fromLatin1(c.email ? "email" : c.phone ? "phone" : "username"));
        }
    }
    // A pattern that compiles is used as it is, however little it accepts.
    configure({{"email_regex", "^x@y$"}, {"phone_regex", "^1$"}});
    EXPECT_FALSE(isEmailAddress(QStringLiteral("ann@mail.com")));
    EXPECT_TRUE(isEmailAddress(QStringLiteral("x@y")));
    EXPECT_FALSE(isPhoneNumber(QStringLiteral("13800138000")));
    EXPECT_TRUE(isPhoneNumber(QStringLiteral("1")));

    // One that compiles and runs into the match limit finds nothing; the built-in pattern
    // is not asked in its place.
    const QString longAddress = QString(10'000, u'a') + QStringLiteral("@mail.com");
    configure(Json::object());
    ASSERT_TRUE(isEmailAddress(longAddress));
    configure({{"email_regex", "^(a+)+$"}});
    EXPECT_FALSE(isEmailAddress(longAddress));
}

TEST_F(InputRules, PhoneNumbersAreReducedToTheirNationalDigits)
{
    const struct {
        const char* input;
        const char* digits;
        const char* prefixed;
    } cases[] = {
        {"+86 138-0013-8000", "13800138000", "8613800138000"},
        {"8613800138000", "13800138000", "8613800138000"},
        {"13800138000", "13800138000", "8613800138000"},
        {"138 0013 8000", "13800138000", "8613800138000"},
        // A leading 8 and 6 go even when they are no country prefix; later ones stay.
        {"8612345678", "12345678", "8612345678"},
        {"8-6-1", "1", "861"},
        {"1386", "1386", "861386"},
        // The prefix is put before a number written with its calling code all the same.
        {"+1 (555) 0100", "15550100", "8615550100"},
        {"+852 9123 4567", "85291234567", "8685291234567"},
        {" +86 139 0000 0008", "13900000008", "8613900000008"},
        {"85291234567", "85291234567", "8685291234567"},
        {"", "", "86"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(normalizePhoneDigits(QString::fromUtf8(c.input)), QString::fromUtf8(c.digits));
        EXPECT_EQ(withPhonePrefix(QString::fromUtf8(c.input)), QString::fromUtf8(c.prefixed));
    }

    // An empty prefix adds nothing; another one is put before the digits as it is.
    configure({{"phone_prepend", ""}});
    EXPECT_EQ(withPhonePrefix(QStringLiteral("138 0013 8000")), QStringLiteral("13800138000"));
    configure({{"phone_prepend", "+1"}});
    EXPECT_EQ(withPhonePrefix(QStringLiteral("86 555 0100")), QStringLiteral("+15550100"));
    EXPECT_EQ(withPhonePrefix(QStringLiteral("+44 20 7946 0000")), QStringLiteral("+1442079460000"))
        << "the prefix goes before a calling code too";

    // An empty formatting pattern changes nothing; a configured one cuts every match, and
    // steps past empty matches.
    configure({{"phone_formatting_regex", ""}});
    EXPECT_EQ(normalizePhoneDigits(QStringLiteral("+86 138")), QStringLiteral("+86 138"));
    configure({{"phone_formatting_regex", "\\s*"}});
    EXPECT_EQ(normalizePhoneDigits(QStringLiteral(" 1 2 3 ")), QStringLiteral("123"));
    configure({{"phone_formatting_regex", "^0|-"}});
    EXPECT_EQ(normalizePhoneDigits(QStringLiteral("010-0")), QStringLiteral("100"));
}

// A remembered name names the same account again: withPhonePrefix of it is what the
// service was sent for the name it stands for.
TEST_F(InputRules, RememberedNamesNameTheSameAccountAgain)
{
    const struct {
        const char* typed;
        const char* kept;
        const char* sent;
    } cases[] = {
        {"+852 9123 4567", "+85291234567", "8685291234567"},
        {"+86 139 0000 0008", "+8613900000008", "8613900000008"},
        {"139 0000 0008", "13900000008", "8613900000008"},
        {"8613900000008", "13900000008", "8613900000008"},
        {"ann@mail.com", "ann@mail.com", "ann@mail.com"},
        {"Ann_B", "Ann_B", "Ann_B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString typed = QString::fromUtf8(c.typed);
        EXPECT_EQ(keptAccountName(typed), QString::fromUtf8(c.kept));
        EXPECT_EQ(accountKindAndName(typed).name, QString::fromUtf8(c.sent));
        EXPECT_EQ(accountKindAndName(keptAccountName(typed)).name, QString::fromUtf8(c.sent)) << "kept names come back";
    }
    // A session's name is remembered as a typed one is: a number by its national digits,
    // which name the account again when the service's prefix is its own; other names stay
    // as they are.
    const struct {
        const char* session;
        const char* remembered;
    } sessions[] = {
        {"8613900000008", "13900000008"},
        {"+86 139 0000 0008", "13900000008"},
        {"free_user", "free_user"},
        {"new@mail.example", "new@mail.example"},
    };
    for (const auto& c : sessions) {
        SCOPED_TRACE(c.session);
        const QString name = QString::fromLatin1(c.session);
        EXPECT_EQ(rememberedSessionName(name), QString::fromLatin1(c.remembered));
        EXPECT_EQ(accountKindAndName(rememberedSessionName(name)).name, accountKindAndName(name).name);
    }
}

TEST_F(InputRules, LengthsCountUtf16Units)
{
    const struct {
        QString text;
        bool accepted;
    } cases[] = {
        {QString(5, u'a'), false},
        {QString(6, u'a'), true},
        {QString(32, u'a'), true},
        {QString(33, u'a'), false},
        // Five characters, one of them above U+FFFF: six units.
        {QStringLiteral("abcd\U0001F600"), true},
        {QString(31, u'a') + QStringLiteral("\U0001F600"), false},
        {QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(hasAccountTextLength(c.text), c.accepted);
    }
}

TEST_F(InputRules, SignUpMethodsFollowTheSwitchesInRegisterModeOnly)
{
    const QString reg = QStringLiteral("register");
    const QString passSet = QStringLiteral("pass_set");
    EXPECT_EQ(offeredRegistrationMethods(reg), QStringList{QStringLiteral("email")});

    configure({{"phone_register_status", "TRUE"}, {"username_register_status", "1"}, {"username_suggestion_status", "on"}});
    EXPECT_EQ(offeredRegistrationMethods(reg), (QStringList{"email", "phone", "username"}));
    EXPECT_TRUE(usernameSuggestionsAllowed(reg));
    for (const QString& mode : {passSet, QStringLiteral("other"), QString()}) {
        SCOPED_TRACE(mode.toStdString());
        EXPECT_FALSE(phoneSignUpAllowed(mode));
        EXPECT_FALSE(usernameSignUpAllowed(mode));
        EXPECT_FALSE(usernameSuggestionsAllowed(mode));
        EXPECT_EQ(offeredRegistrationMethods(mode), QStringList{QStringLiteral("email")});
    }

    configure({{"phone_register_status", "false"}, {"username_register_status", "on"}});
    EXPECT_EQ(offeredRegistrationMethods(reg), (QStringList{"email", "username"}));
    EXPECT_FALSE(usernameSuggestionsAllowed(reg));

    // The completion page's correction of the method handed to it.
    const struct {
        const char* phone;
        const char* username;
        const char* method;
        bool hasUsername;
        const char* corrected;
    } cases[] = {
        {"on", "on", "phone", true, "phone"},
        {"off", "on", "phone", true, "username"},
        {"off", "on", "phone", false, "email"},
        {"off", "off", "phone", true, "email"},
        {"on", "off", "username", true, "email"},
        {"on", "on", "username", false, "username"},
        {"off", "off", "email", true, "email"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.phone) + "/" + c.username + " " + c.method);
        configure({{"phone_register_status", c.phone}, {"username_register_status", c.username}});
        EXPECT_EQ(correctedRegistrationMethod(QString::fromLatin1(c.method), reg, c.hasUsername),
                  QString::fromLatin1(c.corrected));
    }
    configure({{"phone_register_status", "on"}, {"username_register_status", "on"}});
    EXPECT_EQ(correctedRegistrationMethod(QStringLiteral("phone"), passSet, true), QStringLiteral("email"));
}

TEST_F(InputRules, PhoneCountriesAndTheFirstCountry)
{
    EXPECT_EQ(phoneCountries(), QStringList{QStringLiteral("CN")});
    configure({{"phone_countries", "cn|hk"}});
    EXPECT_EQ(phoneCountries(), (QStringList{"CN", "HK"}));
    configure({{"phone_countries", "cn||hk"}});
    EXPECT_EQ(phoneCountries(), (QStringList{"CN", "", "HK"}));
    configure({{"phone_countries", ""}});
    EXPECT_EQ(phoneCountries(), QStringList{QString()});
    configure({{"phone_countries", nullptr}});
    EXPECT_EQ(phoneCountries(), QStringList{QStringLiteral("CN")});

    // The system locale's territory, with retired codes replaced; a configured code wins.
    const QByteArray saved = qgetenv("LC_ALL");
    const struct {
        const char* locale;
        const char* country;
    } locales[] = {
        {"fr_ZR.UTF-8", "CD"}, {"my_BU", "MM"}, {"de_DD@euro", "DE"}, {"fr_FX", "FR"},
        {"pt_TP.UTF-8", "TL"}, {"ar_YD", "YE"}, {"zh_TW.UTF-8", "TW"}, {"en_gb", "GB"},
    };
    for (const auto& l : locales) {
        SCOPED_TRACE(l.locale);
        qputenv("LC_ALL", l.locale);
        EXPECT_EQ(defaultPhoneCountry(), QString::fromLatin1(l.country));
    }
    configure({{"default_iso_code", "hk"}});
    EXPECT_EQ(defaultPhoneCountry(), QStringLiteral("HK"));
    configure({{"default_iso_code", "zr"}});
    EXPECT_EQ(defaultPhoneCountry(), QStringLiteral("ZR"));
    if (saved.isNull())
        qunsetenv("LC_ALL");
    else
        qputenv("LC_ALL", saved);
}

TEST_F(InputRules, AccountKindAndName)
{
    const struct {
        const char* input;
        const char* kind;
        const char* name;
        std::optional<QString> original;
    } cases[] = {
        {"13800138000", "phone", "8613800138000", text("13800138000")},
        {"138 0013 8000", "phone", "8613800138000", text("138 0013 8000")},
        {"+86 138 0013 8000", "phone", "8613800138000", text("+86 138 0013 8000")},
        // Already prefixed: sent as typed.
        {"8613800138000", "phone", "8613800138000", std::nullopt},
        {"ann@mail.com", "email", "ann@mail.com", std::nullopt},
        {"ann", "username", "ann", std::nullopt},
        {"", "username", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const AccountKindAndName derived = accountKindAndName(QString::fromUtf8(c.input));
        EXPECT_EQ(derived.kind, QString::fromLatin1(c.kind));
        EXPECT_EQ(derived.name, QString::fromUtf8(c.name));
        EXPECT_EQ(derived.originalUsername, c.original);
    }

    // Without a prefix a phone number goes out as its digits, with the input alongside.
    configure({{"phone_prepend", ""}});
    EXPECT_EQ(accountKindAndName(QStringLiteral("13800138000")),
              (AccountKindAndName{QStringLiteral("phone"), QStringLiteral("13800138000"), std::nullopt}));
    // A number with its calling code is cut to its national digits as any other.
    EXPECT_EQ(accountKindAndName(QStringLiteral("+86 138")),
              (AccountKindAndName{QStringLiteral("phone"), QStringLiteral("138"), QStringLiteral("+86 138")}));

    EXPECT_EQ(displayAccountName(QStringLiteral("8613800138000")), QStringLiteral("13800138000"));
    EXPECT_EQ(displayAccountName(QStringLiteral("ann")), QStringLiteral("ann"));
}

TEST_F(InputRules, AccountDeletionIsOfferedBySwitch)
{
    configSeams().identity = [] {
        AppIdentityView identity;
        identity.channel = QStringLiteral("partner");
        identity.bundleId = QStringLiteral("com.zorvane.app");
        identity.version = QStringLiteral("2.4.0");
        return identity;
    };
    EXPECT_FALSE(accountDeletionOffered());
    configure({{"acc_deletion_status", R"({"status":"true","partner":"all"})"}});
    EXPECT_TRUE(accountDeletionOffered());
    configure({{"acc_deletion_status", R"({"status":"false","partner":"all"})"}});
    EXPECT_FALSE(accountDeletionOffered());
}

} // namespace
} // namespace velmor::app
