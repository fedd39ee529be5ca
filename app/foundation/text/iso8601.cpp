/*
 * Reads a date text through a cursor that consumes what it is asked for or stays put, and turns
 * the fields into an instant. readIso8601 picks the length of the year and gives a copy of the
 * cursor to readAfterYear, which succeeds only at the end of the text. The converters share that
 * result and differ in what a missing zone means: tryParseDateTime takes the fields as local time,
 * parseServerTime as UTC.
 */
#include "app/foundation/text/iso8601.h"

#include <algorithm>

namespace velmor::app {
namespace {

class Reader {
public:
    explicit Reader(QStringView text) : m_text(text) {}

    [[nodiscard]] bool atEnd() const { return m_pos == m_text.size(); }
    [[nodiscard]] qsizetype pos() const { return m_pos; }
    void seek(qsizetype pos) { m_pos = pos; }

    [[nodiscard]] bool peek(char16_t c) const { return m_pos < m_text.size() && m_text[m_pos] == c; }
    // Compares with ASCII digits only, since digits() subtracts '0' from the code unit and another
    // script's digits would give wrong values.
    [[nodiscard]] bool peekDigit(qsizetype ahead = 0) const
    {
        const qsizetype at = m_pos + ahead;
        return at < m_text.size() && m_text[at].unicode() >= u'0' && m_text[at].unicode() <= u'9';
    }
    bool accept(char16_t c)
    {
        if (!peek(c))
            return false;
        ++m_pos;
        return true;
    }
    // Exactly n digits, or nothing consumed.
    std::optional<qint64> digits(qsizetype n)
    {
        // Looks at all n places before moving, so a failure leaves the cursor where it was.
        for (qsizetype k = 0; k < n; ++k) {
            if (!peekDigit(k))
                return std::nullopt;
        }
        qint64 value = 0;
        for (qsizetype k = 0; k < n; ++k)
            value = value * 10 + (m_text[m_pos++].unicode() - u'0');
        return value;
    }
    // Two digits, optionally after one colon; nothing consumed when they are not there.
    std::optional<qint64> colonTwoDigits()
    {
        const qsizetype start = m_pos;
        accept(u':');
        if (auto v = digits(2))
            return v;
        // Gives back the colon too: in "12:3" the ":3" stays unread, and the text is then refused
        // for lacking a zone there.
        m_pos = start;
        return std::nullopt;
    }
    qsizetype digitRun() const
    {
        qsizetype n = 0;
        while (peekDigit(n))
            ++n;
        return n;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

// Everything after the year, given where the year ends.
std::optional<IsoDateTime> readAfterYear(Reader r, qint64 year)
{
    IsoDateTime result;
    result.fields.year = year;
    // Each separator is optional by itself, so "2024-0501" reads like "2024-05-01".
    r.accept(u'-');
    const auto month = r.digits(2);
    if (!month)
        return std::nullopt;
    r.accept(u'-');
    const auto day = r.digits(2);
    if (!day)
        return std::nullopt;
    result.fields.month = *month;
    result.fields.day = *day;
    if (r.atEnd())
        return result;

    if (!(r.accept(u'T') || r.accept(u't') || r.accept(u' ')))
        return std::nullopt;
    const auto hour = r.digits(2);
    if (!hour)
        return std::nullopt;
    result.fields.hour = *hour;
    if (const auto minute = r.colonTwoDigits()) {
        result.fields.minute = *minute;
        if (const auto second = r.colonTwoDigits()) {
            result.fields.second = *second;
            const qsizetype beforeFraction = r.pos();
            if ((r.accept(u'.') || r.accept(u',')) && r.peekDigit()) {
                const qsizetype run = r.digitRun();
                // Six digits at most become microseconds and shorter runs are scaled up: ".5"
                // gives 500000, so 500 ms and 0 µs; ".1234567" gives 123456, so 123 ms and 456 µs.
                const qsizetype used = std::min<qsizetype>(run, 6);
                qint64 micros = *r.digits(used);
                for (qsizetype k = used; k < 6; ++k)
                    micros *= 10;
                (void)r.digits(run - used); // finer digits are dropped
                result.fields.millisecond = micros / 1000;
                result.fields.microsecond = micros % 1000;
            } else {
                // A point or comma with no digit after it is put back, which makes "12:00:00."
                // fail at the zone below.
                r.seek(beforeFraction);
            }
        }
    }
    if (r.atEnd())
        return result;

    r.accept(u' ');
    if (r.accept(u'Z') || r.accept(u'z')) {
        result.offsetMinutes = 0;
    } else if (r.peek(u'+') || r.peek(u'-')) {
        // The sign covers hours and minutes together: "-05:30" is -(300 + 30) = -330.
        const int sign = r.peek(u'-') ? -1 : 1;
        r.seek(r.pos() + 1);
        const auto offsetHours = r.digits(2);
        if (!offsetHours)
            return std::nullopt;
        const qint64 offsetMinutes = r.colonTwoDigits().value_or(0);
        result.offsetMinutes = sign * static_cast<int>(*offsetHours * 60 + offsetMinutes);
    } else {
        return std::nullopt;
    }
    // Leftover text refuses this reading, which sends readIso8601 on to a shorter year.
    if (!r.atEnd())
        return std::nullopt;
    return result;
}

} // namespace

std::optional<IsoDateTime> readIso8601(QStringView text)
{
    Reader r(text);
    int sign = 1;
    if (r.accept(u'-'))
        sign = -1;
    else
        r.accept(u'+');
    const qsizetype yearStart = r.pos();
    const qsizetype run = r.digitRun();
    // The year takes as many digits as it can (up to 6), giving some back when the rest
    // of the text does not read otherwise ("20240501" is 2024, 05, 01).
    for (qsizetype length = std::min<qsizetype>(run, 6); length >= 4; --length) {
        Reader attempt = r;
        attempt.seek(yearStart);
        // Longest first: "20240501" fails as 202405, 01 and as 20240, 50, 1 for want of a
        // two-digit day, then reads as 2024, 05, 01. A run under four digits never enters the
        // loop.
        const qint64 year = *attempt.digits(length);
        if (auto result = readAfterYear(attempt, sign * year))
            return result;
    }
    return std::nullopt;
}

std::optional<DateTime> tryParseDateTime(QStringView text)
{
    const auto iso = readIso8601(text);
    if (!iso)
        return std::nullopt;
    if (!iso->offsetMinutes)
        return DateTime::fromLocalFields(iso->fields);
    DateTime::Fields utcFields = iso->fields;
    // UTC is the written time less the offset: 10:00+02:00 gives minute -120, which carries to
    // 08:00.
    utcFields.minute -= *iso->offsetMinutes;
    return DateTime::fromUtcFields(utcFields);
}

std::optional<DateTime> parseServerTime(QStringView text)
{
    const auto iso = readIso8601(text);
    if (!iso)
        return std::nullopt;
    DateTime::Fields utcFields = iso->fields;
    utcFields.minute -= iso->offsetMinutes.value_or(0);
    const auto instant = DateTime::fromUtcFields(utcFields);
    // Fields in the right form may still yield no instant, so this check has to precede toLocal.
    if (!instant)
        return std::nullopt;
    return instant->toLocal();
}

std::optional<DateTime> parseServerTime(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    // The explicit view selects the other overload; a bare QString could convert to either
    // parameter type.
    return parseServerTime(QStringView(*text));
}

} // namespace velmor::app
