#pragma once
// An instant with microsecond precision, seen either as local time or as UTC. QDateTime
// keeps only milliseconds, while service times and stored local texts carry microseconds;
// this type keeps them and converts at the Qt boundary.
#include <QDateTime>
#include <QString>

#include <compare>
#include <optional>

namespace velmor::app {

class DateTime {
public:
    // Broken-down fields in one view. Values outside their usual range carry over
    // (month 13 is January of the next year, second 60 the next minute).
    struct Fields {
        qint64 year = 1970;
        qint64 month = 1;
        qint64 day = 1;
        qint64 hour = 0;
        qint64 minute = 0;
        qint64 second = 0;
        qint64 millisecond = 0;
        qint64 microsecond = 0;
    };

    // Instants are limited to 100,000,000 days either side of the epoch.
    static constexpr qint64 kMaxMicroseconds = 8'640'000'000'000'000'000LL;

    DateTime() = default; // the epoch, UTC

    [[nodiscard]] static std::optional<DateTime> fromMicrosecondsSinceEpoch(qint64 microseconds, bool utc);
    [[nodiscard]] static std::optional<DateTime> fromMillisecondsSinceEpoch(qint64 milliseconds, bool utc);
    // Fields read as UTC, or as local time (a wall time that daylight saving skips moves
    // forward by the length of the gap).
    [[nodiscard]] static std::optional<DateTime> fromUtcFields(const Fields& fields);
    [[nodiscard]] static std::optional<DateTime> fromLocalFields(const Fields& fields);
    // Keeps the QDateTime's view: UTC for a UTC or offset time, local otherwise.
    [[nodiscard]] static std::optional<DateTime> fromQDateTime(const QDateTime& dateTime);
    [[nodiscard]] static DateTime nowLocal();

    [[nodiscard]] qint64 microsecondsSinceEpoch() const { return m_microseconds; }
    [[nodiscard]] qint64 millisecondsSinceEpoch() const; // rounded down
    [[nodiscard]] bool isUtc() const { return m_utc; }
    [[nodiscard]] DateTime toUtc() const { return DateTime(m_microseconds, true); }
    [[nodiscard]] DateTime toLocal() const { return DateTime(m_microseconds, false); }
    [[nodiscard]] std::optional<DateTime> addMicroseconds(qint64 microseconds) const;

    // Normalised fields in this value's own view.
    [[nodiscard]] Fields fields() const;
    // Millisecond precision (the microseconds are dropped), in this value's view.
    [[nodiscard]] QDateTime toQDateTime() const;

    // Comparisons are between instants, whatever the view.
    [[nodiscard]] friend bool operator==(const DateTime& a, const DateTime& b)
    {
        return a.m_microseconds == b.m_microseconds;
    }
    [[nodiscard]] friend std::strong_ordering operator<=>(const DateTime& a, const DateTime& b)
    {
        return a.m_microseconds <=> b.m_microseconds;
    }

private:
    DateTime(qint64 microseconds, bool utc) : m_microseconds(microseconds), m_utc(utc) {}

    qint64 m_microseconds = 0;
    bool m_utc = true;
};

// "yyyy-MM-dd HH:mm:ss.mmm" of the local time, then three more digits when the
// microseconds are not zero: the form kept in preferences.
[[nodiscard]] QString localDateTimeText(const DateTime& value);

// ISO-8601 in UTC: "yyyy-MM-ddTHH:mm:ss.mmm[uuu]Z".
[[nodiscard]] QString utcIsoText(const DateTime& value);

// The value's own text form: a local value as localDateTimeText, a UTC value the same
// with "Z" after it.
[[nodiscard]] QString textForm(const DateTime& value);

// "yyyy-MM-dd" of the value's own view.
[[nodiscard]] QString dateText(const DateTime& value);

} // namespace velmor::app
