/*
 * Turns an updater call from the app into a message to the helper, and the outcome into an answer
 * on the call's result. A call is checked, then waits in ensureUpdaterConnection until there is a
 * connection, which may first need the helper installed, and then sendInstaller sends the path.
 * From that point a reply, a connection failure and a timer compete to answer, so they go through
 * answerUpdaterCall, where the first one wins. The calls share xpcConnection: it is opened on
 * demand and emptied by dropUpdaterConnection.
 */
#include "runner/in_app_update.h"

#include "runner/helper_proxy.h"

#include <QFileInfo>

#include <chrono>

#include <unistd.h>

namespace velmor::runner {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodEnvelope;
using standins::Json;
using namespace std::chrono_literals;

namespace {

// Counted from the sending of the message, so the time spent installing the helper is not part of
// it.
constexpr std::chrono::milliseconds kInstallerLimit = 40s;

// The first answer wins and later ones are ignored: after a reply at 10 s, the timer at 40 s finds
// the result answered and does nothing. The test and the answer are two separate steps, so callers
// must be on the main thread.
void answerUpdaterCall(const InAppUpdate::Result& result, const MethodEnvelope& envelope)
{
    if (!result->answered())
        result->answer(envelope);
}

} // namespace

void InAppUpdate::registerWithRegistrar(engine::PluginRegistrar& registrar)
{
    // Never destroyed: the channel serves until the process ends.
    static InAppUpdate* const plugin =
        new InAppUpdate(Dependencies{&Bundle::main(), &applicationMainQueue(), std::nullopt, nullptr});
    registerWithRegistrar(registrar, *plugin);
}

void InAppUpdate::registerWithRegistrar(engine::PluginRegistrar& registrar, InAppUpdate& plugin)
{
    plugin.methodChannel = std::make_unique<engine::MethodChannel>(registrar.messenger(), registrar.name());
    // The handler keeps a plain reference to the plugin, so the plugin has to stay alive for as
    // long as the handler is set; the destructor takes it off.
    plugin.methodChannel->setMethodCallHandler(
        [&plugin](const engine::MethodCall& call, Result result) { plugin.handleUpdaterCall(call, std::move(result)); });
}

// The bundle is dereferenced here and the queue on later calls, so both pointers must be set
// although they default to null. Null privileges are allowed and mean pkexec.
InAppUpdate::InAppUpdate(Dependencies dependencies)
    : m_queue(dependencies.mainQueue)
    , m_helperSettings(dependencies.helper ? *std::move(dependencies.helper) : runnerHelperSettings())
    , m_privileges(dependencies.privileges)
    , xpcService(readBundledHelperVersion(*dependencies.bundle))
{
}

InAppUpdate::~InAppUpdate()
{
    // A plugin that was never registered has no channel.
    if (methodChannel)
        methodChannel->setMethodCallHandler({});
}

std::optional<QString> InAppUpdate::installerPath(const EncodableValue& arguments)
{
    const auto* map = arguments.getIf<EncodableMap>();
    if (!map)
        return std::nullopt;
    std::optional<QString> path;
    for (const auto& [key, value] : *map) {
        const auto* name = key.getIf<std::string>();
        const auto* text = value.getIf<std::string>();
        // One entry of another kind rejects the whole map, even when the path was already found:
        // "installerPath" as text beside a number under another key gives none.
        if (!name || !text)
            return std::nullopt;
        if (*name == "installerPath")
            path = QString::fromStdString(*text);
    }
    return path;
}

void InAppUpdate::handleUpdaterCall(const engine::MethodCall& call, Result result)
{
    if (call.method != "inAppUpdate") {
        result->notImplemented();
        return;
    }
    const std::optional<QString> path = installerPath(call.arguments);
    if (!path) {
        result->error("INVALID_ARGUMENT", "Invalid arguments");
        return;
    }
    runInstaller(*path, std::move(result));
}

void InAppUpdate::ensureUpdaterConnection(const Result& result, std::function<void()> connected)
{
    if (xpcConnection) {
        connected();
        return;
    }
    // Shared by the two ways on: the helper is already there, or it has just been installed.
    const auto open = [this, connected = std::move(connected)] {
        // Tested again because two calls can both be waiting for the installation; the first to
        // finish opens the connection and the second must use that one rather than replace it.
        if (!xpcConnection)
            xpcConnection = openRunnerHelperConnection(
                m_helperSettings, *m_queue, m_lifetime,
                [this](const HelperConnection* connection) { dropUpdaterConnection(connection); }, nullptr);
        connected();
    };
    if (QFileInfo::exists(m_helperSettings.installedPath)) {
        open();
        return;
    }
    if (const std::optional<XPCError> missing = installerMissing(m_helperSettings.installer)) {
        result->error("XPC_CONNECTION_ERROR", missing->description().toStdString());
        return;
    }
    // Off the main thread, one installation at a time (shared with the VPN channel's).
    installHelperInBackground(m_privileges ? *m_privileges : pkexecPrivileges(), m_helperSettings.installer, *m_queue,
                              m_lifetime, [result, open](std::optional<XPCError> error) {
                                  if (error) {
                                      answerUpdaterCall(result, MethodEnvelope::failure("XPC_CONNECTION_ERROR",
                                                                                        error->description().toStdString()));
                                      return;
                                  }
                                  open();
                              });
}

void InAppUpdate::dropUpdaterConnection(const HelperConnection* connection)
{
    // Compared by address, so a late invalidation of an older connection leaves its successor in
    // place.
    if (!connection || connection != xpcConnection.get())
        return;
    // The member is emptied before invalidate(), so if that reports back here the test above finds
    // no match and stops. The local pointer keeps the connection alive until the call is over.
    const std::shared_ptr<HelperConnection> dropped = std::move(xpcConnection);
    dropped->invalidate();
}

void InAppUpdate::runInstaller(const QString& path, Result result)
{
    // The result is shared by both outcomes: ensureUpdaterConnection answers it on failure,
    // otherwise the step passed in does.
    ensureUpdaterConnection(result, [this, path, result] { sendInstaller(path, result); });
}

void InAppUpdate::sendInstaller(const QString& path, const Result& result)
{
    // The lower-case code stands for a failure with the message on an existing connection, the
    // upper-case one in ensureUpdaterConnection for having no connection at all.
    const HelperProxy proxy(xpcConnection, *m_queue, m_lifetime, [result](const QString& message) {
        answerUpdaterCall(result, MethodEnvelope::failure("xpc_connection_error", message.toStdString()));
    });
    QString tooLarge;
    const bool sent = proxy.send(QStringLiteral("inAppUpdateWithPath:processID:reply:"),
               Json::array({path.toStdString(), static_cast<std::int32_t>(::getpid())}), [result](const Json& values) {
                   // An object as the first value means failure, anything else success:
                   // [{"description":"too old"}] gives INSTALL_FAILED with "too old" as details,
                   // while [] and [null] give success. A description that is missing or not text
                   // becomes empty details.
                   const Json error = values.empty() ? Json() : values[0];
                   if (error.is_object()) {
                       const std::string description =
                           error.contains("description") && error["description"].is_string()
                               ? error["description"].get<std::string>()
                               : std::string();
                       answerUpdaterCall(result, MethodEnvelope::failure("INSTALL_FAILED", "Installer failed", description));
                   } else {
                       answerUpdaterCall(result, MethodEnvelope::success({}));
                   }
               }, &tooLarge);
    // Nothing went out, so no reply can come; the call is answered now and no timer is started.
    if (!sent) {
        answerUpdaterCall(result, MethodEnvelope::failure("xpc_connection_error", tooLarge.toStdString()));
        return;
    }
    // Not cancelled by an earlier answer; the installer may still be running when it fires.
    m_queue->postAfter(kInstallerLimit, [result] {
        answerUpdaterCall(result, MethodEnvelope::failure("TIMEOUT", "Installer operation timed out"));
    });
}

} // namespace velmor::runner
