#pragma once
// Fallback configuration pages: ordinary web pages that carry encrypted host lists between
// two marker texts, read when no API host answers. Reading a page needs no API host.
//
// The extraction is pure (text in, hosts out) so it can be tested and fuzzed on its own;
// the readers fetch a page with ApiClient::get and hand its text to it.
#include "app/foundation/storage/app_encryption.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace velmor::app {

class ApiClient;

// The marker texts around every payload on a page.
inline constexpr const char* kNeedleStartMarker = "em9ydmlrbmVlZGxl";
inline constexpr const char* kNeedleEndMarker = "L3pvcnZpa25lZWRsZQ";

// A page without a given time-out, or once a host has answered, is read for this long.
inline constexpr std::chrono::milliseconds kNeedlePageDefaultTimeout{60000};

// The raw runs between the markers, in page order (the shortest run per start marker).
[[nodiscard]] QStringList needlePayloads(const QString& pageText);

// One payload as the cipher wants it: the text content of the run read as HTML (markup
// gone, character references decoded), \uXXXX escapes replaced, and every character
// outside the base64 alphabet removed.
[[nodiscard]] QString cleanNeedlePayload(const QString& payload);

// The hosts of one decrypted payload: its "|" pieces that are host addresses ("http(s)://"
// with a host, or "tcp://host:port"), in order. Counter mode cannot tell a wrong key from a
// right one, so whatever else a payload decrypts to (empty pieces, prose, random bytes) is
// dropped, never handed on as a host to probe.
[[nodiscard]] QStringList hostsFromPlainPayload(const QString& plain);

// Every host carried by a page, in order of first appearance, each once. Payloads that do
// not decrypt with `cipher`, or that decrypt to something other than host addresses, add
// nothing.
[[nodiscard]] QStringList extractNeedleHosts(const QString& pageText, const AppCipher& cipher);
// The same with the process-wide app key.
[[nodiscard]] QStringList extractNeedleHosts(const QString& pageText);

// Fetches the page with a plain absolute GET (no common fields, no signature, the GET's
// default retries) and extracts its hosts with the app key. A reply with an error (an HTTP
// status of 400 or more, a time-out) yields no hosts.
QCoro::Task<QStringList> readNeedlePage(ApiClient& client, QString url, std::chrono::milliseconds timeout);

// readNeedlePage with the process's ApiClient (from the service locator; a fresh one when
// none is registered). The time-out is `timeout` while no host has answered, otherwise (or
// when none is given) kNeedlePageDefaultTimeout. Empty on any failure; never throws.
QCoro::Task<QStringList> fetchNeedleHosts(QString url,
                                          std::optional<std::chrono::milliseconds> timeout = std::nullopt);

} // namespace velmor::app
