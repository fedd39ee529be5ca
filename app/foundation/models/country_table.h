#pragma once
// The phone-number input's list of countries: two-letter code and dial code. Built once
// from the phone-number metadata. The North American territories carry their area code in
// the dial code ("+1268" for AG), as the input shows them; where several countries share a
// dial code, the calling code's main country comes first, so "+1" names US, "+7" RU and
// "+44" GB. Otherwise the list is in the order of the two-letter codes.
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace velmor::app {

struct Country {
    QString alpha2Code; // "alpha_2_code", e.g. "CN"
    QString dialCode;   // "dial_code", e.g. "+86"
};

[[nodiscard]] const std::vector<Country>& countryTable();

// The two-letter code of the first country whose dial code equals the prefix ("+" put in
// front when missing); none when no country has it.
[[nodiscard]] std::optional<QString> isoCodeForDialCode(QStringView prefix);
// The dial code of a two-letter code ("CN" -> "+86"); none for a code the table lacks.
[[nodiscard]] std::optional<QString> dialCodeForIsoCode(QStringView isoCode);

// The country's name in a language of the app ("en", "zh_hans"): the language code's
// retired forms are read as their successors ("iw" as "he"); the code itself when no name
// is known.
[[nodiscard]] QString countryDisplayName(const QString& isoCode, const QString& language);

} // namespace velmor::app
