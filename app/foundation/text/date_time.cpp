/*
 * Converts between counts of microseconds since the epoch and calendar fields, and writes both
 * views as text. Fields first become a count as if they were UTC; the local path splits that count
 * again to settle the carries, then asks Qt for the offset of the wall time. Reading goes the
 * other way: `fields()` adds the local offset, if any, and splits the sum, and the text functions
 * build on those fields. Out-of-range input gives none in the conversions that return an optional.
 */
#include "app/foundation/text/date_time.h"

#include <QDate>
#include <QTime>

#include <limits>

namespace velmor::app {
namespace {

constexpr qint64 kMicrosPerMilli = 1000;
constexpr qint64 kMicrosPerSecond = 1000 * kMicrosPerMilli;
constexpr qint64 kMicrosPerDay = 86'400 * kMicrosPerSecond;
// The same bound as DateTime::kMaxMicroseconds, in days: 100,000,000 * 86,400,000,000 = 8.64e18.
constexpr qint64 kMaxDays = 100'000'000;

// Rounds towards minus infinity, where C++ division rounds towards zero. Times before 1970 need
// this: -1 / 1000 is 0 in C++ but -1 here. The divisor must not be zero.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// For a positive divisor the result lies in 0..b-1: floorMod(-1, 12) is 11.
qint64 floorMod(qint64 a, qint64 b)
{
    return a - floorDiv(a, b) * b;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
qint64 daysFromCivil(qint64 y, qint64 m, qint64 d)
{
    // January and February count with the year before, so a year runs from March and a leap day is
    // its last day.
    y -= m <= 2 ? 1 : 0;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    // Day of the March-based year, from 0. (153 * mp + 2) / 5 gives the days before month mp, with
    // March as 0: April gives 155 / 5 = 31.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years hold 146097 days, and 719468 days lie between 0000-03-01 and the epoch. For
    // 1970-01-01 era is 4 and doe is 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil; the two must keep the same March-based year and the same
// constants.
void civilFromDays(qint64 z, qint64& y, qint64& m, qint64& d)
{
    z += 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. On the last day of an era, 146096, this
    // gives (146096 - 100 + 4 - 1) / 365 = 399, not 400.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March as 0: day 31 gives 157 / 153 = 1, April, and the next line then
    // gives d = 31 - 31 + 1 = 1.
    const qint64 mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

// Fields read as if UTC, with carries; none when far outside the supported range.
std::optional<qint64> naiveMicroseconds(const DateTime::Fields& f)
{
    // Bound every field first so the arithmetic below cannot overflow.
    constexpr qint64 kFieldLimit = 1'000'000'000'000LL;
    for (const qint64 v : {f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond, f.microsecond}) {
        if (v > kFieldLimit || v < -kFieldLimit)
            return std::nullopt;
    }
    if (f.year > 400'000 || f.year < -400'000)
        return std::nullopt;
    // Months carry into years through one running count: month 14 of 2023 is index 24289, which
    // splits into year 2024 and month 2.
    const qint64 monthIndex = f.year * 12 + (f.month - 1);
    const qint64 year = floorDiv(monthIndex, 12);
    const qint64 month = floorMod(monthIndex, 12) + 1;
    // The day is added to the first of the month, so day 0 is the last day of the month before and
    // February 30 runs into March.
    const qint64 days = daysFromCivil(year, month, 1) + (f.day - 1);
    // Time of day in microseconds; hours etc. may carry into days. Every step is checked,
    // since the fields are the text's own.
    qint64 total = 0;
    // Adds value * scale to the total and gives false on overflow. The field bound alone is not
    // enough: 10^12 days in microseconds do not fit in 64 bits.
    const auto addProduct = [&total](qint64 value, qint64 scale) {
        qint64 product = 0;
        return !__builtin_mul_overflow(value, scale, &product) && !__builtin_add_overflow(total, product, &total);
    };
    if (!addProduct(days, kMicrosPerDay) || !addProduct(f.hour, 3'600 * kMicrosPerSecond)
        || !addProduct(f.minute, 60 * kMicrosPerSecond) || !addProduct(f.second, kMicrosPerSecond)
        || !addProduct(f.millisecond, kMicrosPerMilli) || !addProduct(f.microsecond, 1))
        return std::nullopt;
    // Two days of slack, because a local wall time may lie past the limit while its instant does
    // not. The callers check the instant itself against the exact limit.
    constexpr qint64 kLimit = (kMaxDays + 2) * kMicrosPerDay;
    if (total > kLimit || total < -kLimit)
        return std::nullopt;
    return total;
}

// The day is rounded down, so the rest is never negative and neither are the time fields: -1 gives
// 1969-12-31 23:59:59.999999.
DateTime::Fields fieldsFromNaive(qint64 micros)
{
    DateTime::Fields f;
    const qint64 days = floorDiv(micros, kMicrosPerDay);
    qint64 rest = micros - days * kMicrosPerDay;
    civilFromDays(days, f.year, f.month, f.day);
    f.hour = rest / (3'600 * kMicrosPerSecond);
    rest %= 3'600 * kMicrosPerSecond;
    f.minute = rest / (60 * kMicrosPerSecond);
    rest %= 60 * kMicrosPerSecond;
    f.second = rest / kMicrosPerSecond;
    rest %= kMicrosPerSecond;
    f.millisecond = rest / kMicrosPerMilli;
    f.microsecond = rest % kMicrosPerMilli;
    return f;
}

bool inRange(qint64 micros)
{
    return micros <= DateTime::kMaxMicroseconds && micros >= -DateTime::kMaxMicroseconds;
}

// Pads to four digits after the sign: -5 gives "-0005", while 12345 stays as it is, without a
// plus.
QString fourDigits(qint64 year)
{
    const qint64 magnitude = year < 0 ? -year : year;
    QString digits = QString::number(magnitude);
    if (magnitude < 1000)
        digits = digits.rightJustified(4, u'0');
    return year < 0 ? QLatin1Char('-') + digits : digits;
}

// Years outside 0..9999 take a sign and at least six digits: 12345 gives "+012345".
QString isoYear(qint64 year)
{
    if (year >= 0 && year <= 9999)
        return QString::number(year).rightJustified(4, u'0');
    const qint64 magnitude = year < 0 ? -year : year;
    return (year < 0 ? QLatin1Char('-') : QLatin1Char('+')) + QString::number(magnitude).rightJustified(6, u'0');
}

QString two(qint64 v)
{
    return QString::number(v).rightJustified(2, u'0');
}

QString three(qint64 v)
{
    return QString::number(v).rightJustified(3, u'0');
}

// 3 ms alone ends in ".003"; with 40 microseconds more it ends in ".003040".
QString timeText(const DateTime::Fields& f)
{
    QString out = two(f.hour) + QLatin1Char(':') + two(f.minute) + QLatin1Char(':') + two(f.second) + QLatin1Char('.')
        + three(f.millisecond);
    if (f.microsecond != 0)
        out += three(f.microsecond);
    return out;
}

} // namespace

std::optional<DateTime> DateTime::fromMicrosecondsSinceEpoch(qint64 microseconds, bool utc)
{
    if (!inRange(microseconds))
        return std::nullopt;
    return DateTime(microseconds, utc);
}

std::optional<DateTime> DateTime::fromMillisecondsSinceEpoch(qint64 milliseconds, bool utc)
{
    // Compared in milliseconds, before the multiplication below, which could otherwise overflow.
    if (milliseconds > kMaxMicroseconds / kMicrosPerMilli || milliseconds < -kMaxMicroseconds / kMicrosPerMilli)
        return std::nullopt;
    return DateTime(milliseconds * kMicrosPerMilli, utc);
}

std::optional<DateTime> DateTime::fromUtcFields(const Fields& fields)
{
    const auto naive = naiveMicroseconds(fields);
    if (!naive)
        return std::nullopt;
    return fromMicrosecondsSinceEpoch(*naive, true);
}

std::optional<DateTime> DateTime::fromLocalFields(const Fields& fields)
{
    const auto naive = naiveMicroseconds(fields);
    if (!naive)
        return std::nullopt;
    // Normalise the carries first, then let Qt resolve the local offset of that wall time.
    const Fields n = fieldsFromNaive(*naive);
    if (n.year > std::numeric_limits<int>::max() || n.year < std::numeric_limits<int>::min())
        return std::nullopt;
    const QDate date(static_cast<int>(n.year), static_cast<int>(n.month), static_cast<int>(n.day));
    // QTime stops at milliseconds; the microseconds are kept in `n` and added back to the instant
    // at the end.
    const QTime time(static_cast<int>(n.hour), static_cast<int>(n.minute), static_cast<int>(n.second),
                     static_cast<int>(n.millisecond));
    const QDateTime local(date, time, Qt::LocalTime);
    qint64 ms = 0;
    if (local.isValid()) {
        ms = local.toMSecsSinceEpoch();
    } else {
        // A wall time that the clock skips (daylight saving starts): read it with the
        // offset in force before the change, which moves it forward by the gap.
        const qint64 naiveMs = (*naive - n.microsecond) / kMicrosPerMilli;
        // With 02:30 skipped and an offset of +1 h the day before, the instant is 01:30 UTC, which
        // reads as 03:30 once the offset is +2 h.
        const QDateTime dayBefore = QDateTime::fromMSecsSinceEpoch(naiveMs - 86'400'000, Qt::LocalTime);
        if (!dayBefore.isValid())
            return std::nullopt;
        ms = naiveMs - static_cast<qint64>(dayBefore.offsetFromUtc()) * 1000;
    }
    if (ms > kMaxMicroseconds / kMicrosPerMilli || ms < -kMaxMicroseconds / kMicrosPerMilli)
        return std::nullopt;
    return fromMicrosecondsSinceEpoch(ms * kMicrosPerMilli + n.microsecond, false);
}

std::optional<DateTime> DateTime::fromQDateTime(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return std::nullopt;
    const bool utc = dateTime.timeSpec() != Qt::LocalTime;
    return fromMillisecondsSinceEpoch(dateTime.toMSecsSinceEpoch(), utc);
}

DateTime DateTime::nowLocal()
{
    return DateTime(QDateTime::currentMSecsSinceEpoch() * kMicrosPerMilli, false);
}

qint64 DateTime::millisecondsSinceEpoch() const
{
    // Rounded down rather than cut, so the instant is never earlier than its millisecond: -1
    // microsecond gives -1 ms.
    return floorDiv(m_microseconds, kMicrosPerMilli);
}

std::optional<DateTime> DateTime::addMicroseconds(qint64 microseconds) const
{
    qint64 sum = 0;
    // The overflow check must come first, since a wrapped sum could land inside the range.
    if (__builtin_add_overflow(m_microseconds, microseconds, &sum))
        return std::nullopt;
    if (!inRange(sum))
        return std::nullopt;
    return DateTime(sum, m_utc);
}

DateTime::Fields DateTime::fields() const
{
    if (m_utc)
        return fieldsFromNaive(m_microseconds);
    const qint64 ms = millisecondsSinceEpoch();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    // Qt supplies only the offset at this instant; it is added to the full count, so the
    // microseconds survive.
    const qint64 offsetMicros = static_cast<qint64>(local.offsetFromUtc()) * kMicrosPerSecond;
    return fieldsFromNaive(m_microseconds + offsetMicros);
}

QDateTime DateTime::toQDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(), m_utc ? Qt::UTC : Qt::LocalTime);
}

QString localDateTimeText(const DateTime& value)
{
    const DateTime::Fields f = value.toLocal().fields();
    return fourDigits(f.year) + QLatin1Char('-') + two(f.month) + QLatin1Char('-') + two(f.day) + QLatin1Char(' ')
        + timeText(f);
}

QString utcIsoText(const DateTime& value)
{
    const DateTime::Fields f = value.toUtc().fields();
    return isoYear(f.year) + QLatin1Char('-') + two(f.month) + QLatin1Char('-') + two(f.day) + QLatin1Char('T')
        + timeText(f) + QLatin1Char('Z');
}

QString textForm(const DateTime& value)
{
    const DateTime::Fields f = value.fields();
    QString out = fourDigits(f.year) + QLatin1Char('-') + two(f.month) + QLatin1Char('-') + two(f.day) + QLatin1Char(' ')
        + timeText(f);
    if (value.isUtc())
        out += QLatin1Char('Z');
    return out;
}

QString dateText(const DateTime& value)
{
    const DateTime::Fields f = value.fields();
    return fourDigits(f.year) + QLatin1Char('-') + two(f.month) + QLatin1Char('-') + two(f.day);
}

} // namespace velmor::app
