/*
 * Asks the connected helper for its build and reports whether it orders before the expected one.
 * The reply, a send failure and a timer compete to finish the check, and a shared flag lets the
 * first one through. Builds are compared as text, digit run by digit run, after the shorter one
 * has been padded to the same number of dotted components.
 */
#include "runner/helper_version.h"

#include <QStringList>

#include <atomic>
#include <cstdio>
#include <memory>

namespace velmor::runner {

namespace {

constexpr std::chrono::seconds kVersionReplyTimeout{5};

bool isDigit(QChar c)
{
    // ASCII digits only; QChar::isDigit would also accept digits of other scripts, whose code
    // order breaks the comparison below.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Digit runs by value (leading zeros do not count), everything else by character.
VersionOrder numericCompare(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && isDigit(a[endA]))
                ++endA;
            while (endB < b.size() && isDigit(b[endB]))
                ++endB;
            // Stopping one short of the end keeps a digit of an all-zero run, so "000" and "0"
            // both become "0".
            while (i < endA - 1 && a[i] == QLatin1Char('0'))
                ++i;
            while (j < endB - 1 && b[j] == QLatin1Char('0'))
                ++j;
            const qsizetype lengthA = endA - i;
            const qsizetype lengthB = endB - j;
            // Without leading zeros the longer run is the larger number: "007" against "10" is
            // length 1 against 2, so Ascending. Nothing is converted to an integer, so long runs
            // cannot overflow.
            if (lengthA != lengthB)
                return lengthA < lengthB ? VersionOrder::Ascending : VersionOrder::Descending;
            const int order = QStringView(a).sliced(i, lengthA).compare(QStringView(b).sliced(j, lengthB));
            if (order != 0)
                return order < 0 ? VersionOrder::Ascending : VersionOrder::Descending;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? VersionOrder::Ascending : VersionOrder::Descending;
        ++i;
        ++j;
    }
    // One string is a prefix of the other by value, and the longer orders later: "1.2b" against
    // "1.2" is Descending.
    if (i < a.size())
        return VersionOrder::Descending;
    if (j < b.size())
        return VersionOrder::Ascending;
    return VersionOrder::Same;
}

} // namespace

VersionOrder compareVersionStrings(const QString& installed, const QString& expected)
{
    QStringList left = installed.split(QLatin1Char('.'));
    QStringList right = expected.split(QLatin1Char('.'));
    if (left.size() == right.size())
        return numericCompare(installed, expected);
    // "1.2" against "1.2.0" becomes "1.2.0" on both sides and gives Same; unpadded, the leftover
    // ".0" would decide.
    while (left.size() < right.size())
        left.append(QStringLiteral("0"));
    while (right.size() < left.size())
        right.append(QStringLiteral("0"));
    return numericCompare(left.join(QLatin1Char('.')), right.join(QLatin1Char('.')));
}

void checkHelperVersion(HelperConnection* connection, const QString& expectedBuild, MainQueue& queue,
                        std::function<void(std::optional<bool>)> outcome)
{
    // Here the outcome runs before this function returns, and no timer is queued.
    if (!connection) {
        std::printf("Helper not initialized\n");
        std::fflush(stdout);
        outcome(std::nullopt);
        return;
    }
    struct Check {
        std::atomic_flag ended;
        std::function<void(std::optional<bool>)> outcome;
        void end(std::optional<bool> outdated)
        {
            if (!ended.test_and_set())
                outcome(outdated);
        }
    };
    // The callbacks share ownership, so the state outlives this call and is still valid when the
    // timer fires after a reply.
    auto check = std::make_shared<Check>();
    check->outcome = std::move(outcome);
    // A message without arguments is never too large.
    (void)connection->send(
        QStringLiteral("getVersionWithCompletion:"), standins::Json::array(),
        [check, expectedBuild](const standins::Json& values) {
            // A reply without text at index 1 leaves this empty, which orders before an expected
            // build that starts with a digit, so the helper counts as outdated.
            QString build;
            if (values.size() > 1 && values[1].is_string())
                build = QString::fromStdString(values[1].get<std::string>());
            check->end(compareVersionStrings(build, expectedBuild) == VersionOrder::Ascending);
        },
        [check](const QString&) { check->end(std::nullopt); });
    queue.postAfter(kVersionReplyTimeout, [check] { check->end(std::nullopt); });
}

} // namespace velmor::runner
