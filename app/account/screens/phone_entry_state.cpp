/*
 * Keeps a phone number and the text of its input field in step. User changes come in through
 * edit() and pickCountry() and pass through report(), which stores the number, corrects the field
 * text and emits reported. setNumber() is the way for code to set a number and does not emit
 * reported. textReplaced tells the view that its text must be overwritten, with -1 when there is
 * no cursor position to restore.
 */
#include "app/account/screens/phone_entry_state.h"

#include "app/account/model/input_rules.h"
#include "app/connection/model/node_catalog.h"
#include "app/foundation/assets/brand_assets.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/models/country_table.h"

#include <QVariantMap>

#include <algorithm>

namespace velmor::app {
namespace {

// The flag picture of a country through the node catalogue's lookup (which knows the
// missing flags and the masked regions); empty when the app holds no such picture.
QString flagOf(const QString& isoCode)
{
    QString path;
    if (const NodeCatalog* catalog = appNodeCatalog())
        path = catalog->flagAssetPath(isoCode);
    else
        path = QStringLiteral("assets/images/flag/") + flagCodeOf(isoCode) + QStringLiteral(".png");
    // Checked for both ways of building the path, so a missing picture gives an empty string and
    // not a URL that leads nowhere.
    return assetExists(path) ? assetUrl(path).toString() : QString();
}

} // namespace

// Decides what the field shows once the number is known, and where the cursor goes. The cursor
// starts from the count of characters before it, without blanks and "+", and moves left until the
// old and new text agree up to it. For "15a1" with the cursor at 3 and the national part "151",
// the count is 3, "15a" differs from "151", "15" matches, and the cursor lands at 2.
PhoneFieldText phoneFieldAfterChange(const QString& fieldText, std::optional<int> cursor, const QString& nationalPart)
{
    if (fieldText == nationalPart)
        return PhoneFieldText{fieldText, cursor};
    if (!cursor)
        return PhoneFieldText{nationalPart, std::nullopt};
    // Clamped so that a cursor beyond the text cannot make at() read out of range.
    const int before = std::clamp(*cursor, 0, static_cast<int>(fieldText.size()));
    int count = 0;
    for (int i = 0; i < before; ++i) {
        const QChar c = fieldText.at(i);
        if (!c.isSpace() && c != u'+')
            ++count;
    }
    int n = std::min(static_cast<int>(nationalPart.size()), count);
    while (n >= 1 && fieldText.left(n) != nationalPart.left(n))
        --n;
    return PhoneFieldText{nationalPart, n};
}

PhoneNumber startingPhoneNumber(const std::optional<PhoneNumber>& routePhone)
{
    if (!routePhone)
        return PhoneNumber::ofCountry(defaultPhoneCountry());
    const QStringList countries = phoneCountries();
    // A route number is taken whole or not at all: when its country is not offered, its digits are
    // dropped too.
    if (routePhone->isoCode && countries.contains(*routePhone->isoCode))
        return *routePhone;
    return PhoneNumber::ofCountry(countries.first());
}

PhoneEntryState::PhoneEntryState(QObject* parent)
    : QObject(parent)
{
}

QString PhoneEntryState::flag() const
{
    return m_number.isoCode ? flagOf(*m_number.isoCode) : QString();
}

void PhoneEntryState::setSearch(const QString& search)
{
    if (search == m_search)
        return;
    m_search = search;
    emit countriesChanged();
}

QVariantList PhoneEntryState::countries() const
{
    const QString language = appLanguage();
    const QString wanted = m_search.trimmed();
    QVariantList shown;
    for (const QString& isoCode : m_offered) {
        const std::optional<QString> dialCode = dialCodeForIsoCode(isoCode);
        // A country without a known dial code is left out, whatever the search says.
        if (!dialCode)
            continue;
        const QString name = countryDisplayName(isoCode, language);
        // The name is matched without regard to case and the dial code by any part of it: "4"
        // keeps both 49 and 34. A blank search keeps everything.
        if (!wanted.isEmpty() && !name.contains(wanted, Qt::CaseInsensitive) && !dialCode->contains(wanted))
            continue;
        shown.append(QVariantMap{{QStringLiteral("isoCode"), isoCode},
                                 {QStringLiteral("dialCode"), *dialCode},
                                 {QStringLiteral("name"), name},
                                 {QStringLiteral("flag"), flagOf(isoCode)}});
    }
    return shown;
}

void PhoneEntryState::setOfferedCountries(const QStringList& isoCodes)
{
    m_offered = isoCodes;
    emit countriesChanged();
}

void PhoneEntryState::setNumber(const PhoneNumber& number)
{
    m_number = number;
    // Filled in before nationalPart() is asked, so that the text is taken from the completed
    // number.
    if (!m_number.dialCode && m_number.isoCode)
        m_number.dialCode = dialCodeForIsoCode(*m_number.isoCode);
    const QString text = m_number.nationalPart();
    emit numberChanged();
    if (text != m_text) {
        m_text = text;
        emit textChanged();
        emit textReplaced(-1);
    }
}

void PhoneEntryState::edit(const QString& text, int cursor)
{
    const std::optional<int> caret = cursor < 0 ? std::nullopt : std::optional<int>(cursor);
    // A leading "+" lets the text itself name the country, so typing or pasting such a number can
    // switch the country chosen.
    if (text.trimmed().startsWith(u'+')) {
        const std::optional<PhoneNumber> parsed = parseInternationalPhoneNumber(text);
        if (!parsed || !parsed->isoCode || !m_offered.contains(*parsed->isoCode)) {
            // Not a number of an offered country: the field keeps what was typed and the
            // number stays as it was.
            m_text = text;
            emit textChanged();
            return;
        }
        report(*parsed, text, caret);
        return;
    }
    // Without a "+" the digits stay under the current country.
    report(PhoneNumber::withDigits(isoCode(), dialCode(), digitsOf(text)), text, caret);
}

void PhoneEntryState::pickCountry(const QString& isoCode)
{
    const QString dial = dialCodeForIsoCode(isoCode).value_or(QString());
    // The digits already typed carry over to the new country. No cursor is known here, so a
    // rewritten field gets -1.
    report(PhoneNumber::withDigits(isoCode, dial, digitsOf(m_text)), m_text, std::nullopt);
}

void PhoneEntryState::report(const PhoneNumber& number, const QString& fieldText, std::optional<int> cursor)
{
    const PhoneFieldText after = phoneFieldAfterChange(fieldText, cursor, number.nationalPart());
    m_number = number;
    // Two different comparisons: replaced is against what the view shows, changed against the text
    // last stored. With "15" stored and "15a" typed, the result is "15" again: changed is false,
    // yet replaced is true, and textReplaced is what removes the "a" from the view.
    const bool replaced = after.text != fieldText;
    const bool changed = after.text != m_text;
    m_text = after.text;
    if (changed)
        emit textChanged();
    if (replaced)
        emit textReplaced(after.cursor.value_or(-1));
    emit numberChanged();
    emit reported();
}

} // namespace velmor::app
