/*
 * Keeps one translator for the whole process, which setTransportTranslator replaces and both
 * look-ups go through.
 */
#include "app/foundation/transport/transport_translation.h"

namespace velmor::app {
namespace {

TranslateFirst& installed()
{
    static TranslateFirst translator;
    return translator;
}

} // namespace

void setTransportTranslator(TranslateFirst translator)
{
    installed() = std::move(translator);
}

QString translateFirst(const QStringList& keys, const PlaceholderValues& args)
{
    // An empty std::function tests false; calling it would throw std::bad_function_call, so the
    // last key is returned instead.
    if (const TranslateFirst& translator = installed())
        return translator(keys, args);
    return keys.isEmpty() ? QString() : keys.back();
}

QString translate(const QString& key, const PlaceholderValues& args)
{
    return translateFirst(QStringList{key}, args);
}

} // namespace velmor::app
