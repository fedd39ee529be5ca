#pragma once
// Install parameters: key-value pairs such as the brand source, read from a text on the
// clipboard at start-up ("page?source=velmor&u=123"). They live in memory only and only
// grow.
#include "app/foundation/text/json.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velmor::app {

// Keys to text values, in the order they were first read.
[[nodiscard]] const Json& installParams();
// The text of one parameter; none when it was not read.
[[nodiscard]] std::optional<QString> installParam(const QString& key);
void resetInstallParamsForTesting();

// A text that is not valid URL encoding.
class UriDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes percent escapes ("+" stays as it is). Throws UriDecodeError for a "%" without
// two hexadecimal digits after it, and for escaped bytes that are not UTF-8.
[[nodiscard]] QString decodeUriText(const QString& text);

// Cuts away the address part: while a "?" comes before the first "=", everything up to
// and including the first "?" goes ("x?y?a=1" gives "a=1").
[[nodiscard]] QString cutAddressPart(QString text);

// The pairs of a parameter text, in order: pieces between "&", each without its whitespace,
// split at their first "="; a piece without "=", or with "=" first, is skipped.
[[nodiscard]] std::vector<std::pair<QString, QString>> installPairsOf(const QString& text);

// Reads the clipboard's plain text into installParams. Never fails: a failure is written
// to the production log. `progress` receives the start-up progress values of the steps
// (empty: the start-up progress itself).
QCoro::Task<void> readInstallParamsFromClipboard(std::function<void(double)> progress = {});

// The install parameter "source", when there is one, becomes AppContext.source for this
// process.
void applyInstallSource();

} // namespace velmor::app
