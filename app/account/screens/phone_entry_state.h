#pragma once
// The phone entry of the account pages: a country picker and a field that holds the
// national part of the number. Every edit reports a PhoneNumber (the country's dial code
// and the field's digits); when the field holds more than digits, the text is replaced by
// the national part and the caret kept where the user was (phoneFieldAfterChange).
//
// A whole international number typed or pasted with "+" is read with the phone-number
// metadata: when its country is offered it becomes the number (the country switches and
// the field shows its national part); otherwise nothing changes.
#include "app/foundation/models/phone_number.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velmor::app {

// The field after a change that reported `nationalPart`.
struct PhoneFieldText {
    QString text;
    // None: the caret is not placed (no cursor was given).
    std::optional<int> cursor;

    friend bool operator==(const PhoneFieldText&, const PhoneFieldText&) = default;
};

// The change and caret rule. `fieldText` is the field's text after the user's change and
// `cursor` the caret in it (none when the field has none). A text equal to the national
// part stays as it is. Otherwise the text becomes the national part, and the caret goes
// to the number of characters before it that are neither white space nor "+", moved back
// until the old and the new text agree up to it.
[[nodiscard]] PhoneFieldText phoneFieldAfterChange(const QString& fieldText, std::optional<int> cursor,
                                                   const QString& nationalPart);

// The number a page starts from: a route's number when phoneCountries() offers its country,
// else a number of the first offered country; without a route number, a number of
// defaultPhoneCountry().
[[nodiscard]] PhoneNumber startingPhoneNumber(const std::optional<PhoneNumber>& routePhone);

class PhoneEntryState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(PhoneEntryState)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(QString isoCode READ isoCode NOTIFY numberChanged)
    Q_PROPERTY(QString dialCode READ dialCode NOTIFY numberChanged)
    Q_PROPERTY(QString flag READ flag NOTIFY numberChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY countriesChanged)
    // The countries the picker shows for the search: maps of isoCode, dialCode, name, flag.
    Q_PROPERTY(QVariantList countries READ countries NOTIFY countriesChanged)

public:
    explicit PhoneEntryState(QObject* parent = nullptr);

    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] const PhoneNumber& number() const { return m_number; }
    [[nodiscard]] QString isoCode() const { return m_number.isoCode.value_or(QString()); }
    [[nodiscard]] QString dialCode() const { return m_number.dialCode.value_or(QString()); }
    // The flag picture of the current country, as a URL text.
    [[nodiscard]] QString flag() const;
    [[nodiscard]] const QString& search() const { return m_search; }
    void setSearch(const QString& search);
    [[nodiscard]] QVariantList countries() const;
    // The two-letter codes offered, in the picker's order.
    [[nodiscard]] const QStringList& offeredCountries() const { return m_offered; }

    // The countries offered, in list order (phoneCountries()).
    void setOfferedCountries(const QStringList& isoCodes);
    // The page's number: the field shows its national part. Not a report.
    void setNumber(const PhoneNumber& number);

    // The user changed the field: its text and caret (-1: none).
    Q_INVOKABLE void edit(const QString& text, int cursor);
    // A country picked in the picker; the digits stay.
    Q_INVOKABLE void pickCountry(const QString& isoCode);
    // Enter in the field.
    Q_INVOKABLE void submit() { emit submitted(); }

signals:
    void textChanged();
    void countriesChanged();
    // Every change of the number, reported or set.
    void numberChanged();
    // A number the entry reports after an edit or a country pick; number() holds it.
    void reported();
    // The view replaces the field's text with text() and puts the caret there (-1: at the end).
    void textReplaced(int cursor);
    void submitted();

private:
    void report(const PhoneNumber& number, const QString& fieldText, std::optional<int> cursor);

    QString m_text;
    PhoneNumber m_number;
    QString m_search;
    QStringList m_offered;
};

} // namespace velmor::app
