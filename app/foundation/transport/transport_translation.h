#pragma once
// Translated texts of the transport's error messages. The language model installs its
// look-up at start; until then (and in a process without one) a list of keys translates
// as a model without tables does: to the last key of the list.
#include "app/foundation/text/placeholders.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace velmor::app {

// The text of the first key that the current language has, with `args` filled into its
// placeholders; no such key: the last key of the list ("" for an empty list).
using TranslateFirst = std::function<QString(const QStringList& keys, const PlaceholderValues& args)>;

// An empty function restores the default.
void setTransportTranslator(TranslateFirst translator);

[[nodiscard]] QString translateFirst(const QStringList& keys, const PlaceholderValues& args = {});
[[nodiscard]] QString translate(const QString& key, const PlaceholderValues& args = {});

} // namespace velmor::app
