/*
 * Decides what a typed account name is, in which form it is sent and remembered, and which sign-up
 * methods are open. Pattern rules take their source from the remote configuration on each call and
 * reuse the compiled form from a small cache. The phone test comes first wherever a name is
 * rewritten, because cutting digits out of an e-mail address or user name would change the account
 * it names. The cache and the set of reported patterns are function statics without a lock, so the
 * pattern rules expect their calls on one thread.
 */
#include "app/account/model/input_rules.h"

#include "app/foundation/config/feature_switch.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/foundation/text/config_values.h"
#include "app/foundation/text/ecma_pattern.h"

#include <QLocale>
#include <QtGlobal>

#include <array>
#include <map>
#include <set>
#include <utility>

namespace velmor::app {
namespace {

// The configured text of `key`, else the default (absent and null alike).
QString configuredOr(const char* key, const char* fallback)
{
    // Only a missing value takes the default. A configured empty text stays empty, and the pattern
    // rules then find nothing.
    return RemoteConfig::value(QString::fromLatin1(key)).value_or(QString::fromUtf8(fallback));
}

// Patterns are compiled once per source text; the configuration changes rarely and only a
// handful of patterns are in use at a time.
const EcmaPattern& compiled(const QString& source)
{
    static std::map<QString, EcmaPattern> cache;
    if (const auto it = cache.find(source); it != cache.end())
        return it->second;
    // The whole cache is dropped when a 33rd pattern arrives, which ends references handed out
    // earlier. Use the result at once and do not hold it across another call. Patterns that do not
    // compile are cached too.
    if (cache.size() >= 32)
        cache.clear();
    return cache.emplace(source, EcmaPattern(source)).first->second;
}

bool patternFinds(const char* key, const char* fallback, const std::optional<QString>& text)
{
    const QString pattern = configuredOr(key, fallback);
    if (!text || text->isEmpty() || pattern.isEmpty())
        return false;
    return compiled(pattern).hasMatch(*text);
}

// The e-mail and phone tests: a configured pattern that does not compile gives way to the
// built-in one (said once per pattern text), so that a broken value neither takes every
// address for a user name nor refuses every address. A pattern that runs into the match
// limit still finds nothing.
bool shapeFinds(const char* key, const char* fallback, const std::optional<QString>& text)
{
    const QString pattern = configuredOr(key, fallback);
    if (!text || text->isEmpty() || pattern.isEmpty())
        return false;
    if (compiled(pattern).isValid())
        return compiled(pattern).hasMatch(*text);
    static std::set<QString> reported;
    // insert reports true only for a new pair of key and pattern, so the same broken text under
    // two keys is logged once for each.
    if (reported.insert(QString::fromLatin1(key) + QLatin1Char('\n') + pattern).second)
        logProduction(QStringLiteral("Configured %1 does not compile; the built-in pattern is used")
                          .arg(QString::fromLatin1(key)));
    return compiled(QString::fromUtf8(fallback)).hasMatch(*text);
}

bool switchOn(const char* key)
{
    return isTruthy(RemoteConfig::value(QString::fromLatin1(key)));
}

bool isRegisterMode(const QString& mode)
{
    return mode == QLatin1String(kModeRegister);
}

// The territory of a POSIX locale name ("fr_CD.UTF-8@euro" -> "CD"); empty without one.
QString territoryOfLocaleName(const QString& name)
{
    QString base = name;
    // The suffixes go from right to left: "fr_CD.UTF-8@euro" becomes "fr_CD.UTF-8", then "fr_CD",
    // and the part after "_" is "CD".
    base.truncate(base.indexOf(u'@') < 0 ? base.size() : base.indexOf(u'@'));
    base.truncate(base.indexOf(u'.') < 0 ? base.size() : base.indexOf(u'.'));
    const qsizetype separator = base.indexOf(u'_');
    if (separator < 0)
        return QString();
    return base.mid(separator + 1).toUpper();
}

} // namespace

bool containsInvalidCharacters(const QString& text)
{
    return patternFinds("invalid_input_regex", input_defaults::kInvalidInputPattern, text);
}

bool isEmailAddress(const std::optional<QString>& text)
{
    return shapeFinds("email_regex", input_defaults::kEmailPattern, text);
}

bool isPhoneNumber(const std::optional<QString>& text)
{
    return shapeFinds("phone_regex", input_defaults::kPhonePattern, text);
}

QString normalizePhoneDigits(const QString& text)
{
    const QString pattern = configuredOr("phone_formatting_regex", input_defaults::kPhoneFormattingPattern);
    if (text.isEmpty() || pattern.isEmpty())
        return text;
    // With the built-in pattern a leading 86 goes together with its "+", then whatever is no
    // digit: "+86 138" gives "138". The 86 is matched at the start of the text only, so "868612"
    // loses one of them and gives "8612".
    return compiled(pattern).replaceAll(text, [](const QRegularExpressionMatch&) { return QString(); });
}

QString digitsOf(const QString& text)
{
    QString digits;
    for (const QChar c : text) {
        // The range test admits ASCII digits only; QChar::isDigit would also take those of other
        // scripts.
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    return digits;
}

bool carriesCallingCode(const QString& text)
{
    for (const QChar c : text) {
        // The first character that is no blank decides; a text of blanks alone falls through to
        // false.
        if (!c.isSpace())
            return c == u'+';
    }
    return false;
}

QString withPhonePrefix(const QString& text)
{
    // By the defaults "138" and "+86 138" both become "86138".
    return configuredOr("phone_prepend", input_defaults::kPhonePrepend) + normalizePhoneDigits(text);
}

QString keptAccountName(const QString& text)
{
    if (!isPhoneNumber(text))
        return text;
    // With a "+" the calling code stays in, so it is cut only once, later in withPhonePrefix: "+86
    // 138" is kept as "+86138", which becomes "86138", just as the typed text does.
    return carriesCallingCode(text) ? QLatin1Char('+') + digitsOf(text) : normalizePhoneDigits(text);
}

QString rememberedSessionName(const QString& name)
{
    return isPhoneNumber(name) ? normalizePhoneDigits(name) : name;
}

bool hasAccountTextLength(const QString& text)
{
    // Characters outside the basic plane take two units, so three such emoji already reach the
    // minimum of 6.
    return text.size() >= kMinAccountTextLength && text.size() <= kMaxAccountTextLength;
}

bool phoneSignUpAllowed(const QString& mode)
{
    return isRegisterMode(mode) && switchOn("phone_register_status");
}

bool usernameSignUpAllowed(const QString& mode)
{
    return isRegisterMode(mode) && switchOn("username_register_status");
}

bool usernameSuggestionsAllowed(const QString& mode)
{
    return isRegisterMode(mode) && switchOn("username_suggestion_status");
}

QStringList offeredRegistrationMethods(const QString& mode)
{
    // E-mail needs no switch, so the list is never empty.
    QStringList methods{QString::fromLatin1(kMethodEmail)};
    if (phoneSignUpAllowed(mode))
        methods.append(QString::fromLatin1(kMethodPhone));
    if (usernameSignUpAllowed(mode))
        methods.append(QString::fromLatin1(kMethodUsername));
    return methods;
}

QString defaultRegisterMethod()
{
    const std::optional<QString> configured = RemoteConfig::value(QStringLiteral("default_register_method"));
    // An absent value equals neither text, so the dereference below is reached only with a value.
    if (configured == QLatin1String(kMethodPhone) || configured == QLatin1String(kMethodUsername))
        return *configured;
    return QString::fromLatin1(kMethodEmail);
}

QString correctedRegistrationMethod(const QString& method, const QString& mode, bool hasUsername)
{
    const QString email = QString::fromLatin1(kMethodEmail);
    // With phone sign-up off and username sign-up on, "phone" becomes "username" if a username
    // came along, otherwise "email".
    if (method == QLatin1String(kMethodPhone) && !phoneSignUpAllowed(mode))
        return usernameSignUpAllowed(mode) && hasUsername ? QString::fromLatin1(kMethodUsername) : email;
    if (method == QLatin1String(kMethodUsername) && !usernameSignUpAllowed(mode))
        return email;
    return method;
}

QStringList phoneCountries()
{
    const auto configured = RemoteConfig::value(QStringLiteral("phone_countries"));
    if (!configured)
        return {QString::fromLatin1(input_defaults::kPhoneCountry)};
    // "cn||us" gives "CN", an empty piece and "US".
    return configured->toUpper().split(u'|');
}

QString defaultPhoneCountry()
{
    // A configured code is only upper-cased; the replacement of retired codes applies to the
    // locale's territory alone.
    if (const auto configured = RemoteConfig::value(QStringLiteral("default_iso_code")))
        return configured->toUpper();
    return currentTerritoryCode(systemLocaleTerritory());
}

QString systemLocaleTerritory()
{
    // The locale name as the system sets it: the toolkit drops territories it does not
    // know (retired ones among them), so it is read first. A name without a territory
    // ("en", "C") leaves it to the toolkit's likely territory.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString name = qEnvironmentVariable(variable);
        if (name.isEmpty())
            continue;
        if (const QString territory = territoryOfLocaleName(name); !territory.isEmpty())
            return territory;
        // The first variable that is set decides, even without a territory: LC_ALL=C with
        // LANG=de_DE goes on to the toolkit and does not yield "DE".
        break;
    }
    const QLocale system = QLocale::system();
    if (system.territory() == QLocale::AnyTerritory)
        return QString();
    return QLocale::territoryToCode(system.territory()).toUpper();
}

QString currentTerritoryCode(const QString& code)
{
    static const std::array<std::pair<const char*, const char*>, 6> kRetired{{
        {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"},
    }};
    for (const auto& [retired, successor] : kRetired) {
        // The comparison is case-sensitive, so codes must come in upper case, as
        // systemLocaleTerritory returns them; "zr" would pass unchanged.
        if (code == QLatin1String(retired))
            return QString::fromLatin1(successor);
    }
    return code;
}

bool accountDeletionOffered()
{
    return isFeatureEnabledHere(QStringLiteral("acc_deletion_status"));
}

AccountKindAndName accountKindAndName(const QString& input)
{
    AccountKindAndName result;
    // The phone test runs before the others, so by the defaults a name of digits alone, such as
    // "1234567", is sent as a phone number.
    if (isPhoneNumber(input)) {
        result.kind = QString::fromLatin1(kMethodPhone);
        result.name = withPhonePrefix(input);
    } else {
        result.name = input;
        result.kind = QString::fromLatin1(isEmailAddress(input) ? kMethodEmail : kMethodUsername);
    }
    // By the defaults "+86 138" is sent as "86138" with the typed text alongside. Typed as "86138"
    // it loses and regains its prefix, ends up equal to the input, and no original is set.
    if (result.name != input)
        result.originalUsername = input;
    return result;
}

QString displayAccountName(const QString& name)
{
    return isPhoneNumber(name) ? normalizePhoneDigits(name) : name;
}

} // namespace velmor::app
