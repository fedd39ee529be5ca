/*
 * Builds the backup address card's texts and saves its picture. The state reads address and texts
 * once, at construction, which suits its CONSTANT properties. save() starts a detached task that
 * captures the card, announces the end and closes the dialog; since the view may go away
 * meanwhile, the task holds the state through a QPointer and tests it again after the wait.
 */
#include "app/content/screens/help/backup_domain.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/transport/api_host_seams.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/share_actions.h"

namespace velmor::app {
namespace {

// l10n-keys: backup_domain backup_domain_desc share_action_code_save backup_domain_qr_saved

QString translatedText(const QString& key, const PlaceholderValues& args = {})
{
    // Placeholders are filled only when values are given; otherwise the translation is returned as
    // it stands.
    const QString text = shellSeams().translate(key, std::nullopt);
    return args.isEmpty() ? text : shellSeams().fillPlaceholders(text, args);
}

} // namespace

QUrl backupDomainViewUrl()
{
    return QUrl(QStringLiteral("qrc:/Velmor/ContentScreens/help/qml/BackupDomainView.qml"));
}

QString backupDomainAddress()
{
    // An empty value would make an empty card: it counts as none.
    const std::optional<QString> configured = RemoteConfig::value(QStringLiteral("backup_domain"));
    if (configured && !configured->isEmpty())
        return *configured;
    return hostSeams().settings().officialAddress();
}

QString backupDomainSavedMessage(const QString& fileName)
{
    return translatedText(QStringLiteral("backup_domain_qr_saved"), {{QStringLiteral("file"), fileName}});
}

QCoro::Task<void> saveBackupDomainQrImage(QPointer<QObject> view, QPointer<CaptureKey> key, QString fileName,
                                          QString successMessage)
{
    auto saving = savePosterToDownloads(std::move(view), std::move(key), std::move(fileName),
                                        std::move(successMessage), kBackupDomainPixelRatio);
    co_await std::move(saving);
}

BackupDomainState::BackupDomainState(QObject* parent)
    : QObject(parent)
    , m_address(backupDomainAddress())
{
    // Without a language model the card simply has an empty app name.
    const LocaleModel* locale = appLocaleModel();
    m_appName = locale ? locale->appName() : QString();
    m_heading = translatedText(QStringLiteral("backup_domain"));
    m_description = translatedText(QStringLiteral("backup_domain_desc"));
    m_saveLabel = translatedText(QStringLiteral("share_action_code_save"));
}

void BackupDomainState::setDialogState(QObject* dialog)
{
    // Setting the same dialog again emits nothing, so a binding that writes the value back causes
    // no further change.
    if (m_dialog == dialog)
        return;
    m_dialog = dialog;
    emit dialogStateChanged();
}

void BackupDomainState::save()
{
    const QString message = backupDomainSavedMessage(QString::fromLatin1(kBackupDomainFileName));
    spawn(runQuietly(saveThenClose(QPointer<BackupDomainState>(this), message)));
    // The event is logged only if the service already exists. It does not wait for the save, so it
    // is recorded even when the save fails.
    if (const auto analytics = serviceLocator().getIfReady<AnalyticsService>())
        spawn(analytics->logEvent(QStringLiteral("save_backup_domain")));
}

QCoro::Task<void> BackupDomainState::saveThenClose(QPointer<BackupDomainState> self, QString message)
{
    if (!self)
        co_return;
    // The key is a member of the state, so its QPointer turns null when the state is destroyed.
    auto saving = saveBackupDomainQrImage(QPointer<QObject>(self.data()), QPointer<CaptureKey>(&self->m_key),
                                          QString::fromLatin1(kBackupDomainFileName), std::move(message));
    co_await std::move(saving);
    if (!self)
        co_return;
    // Listeners hear of the end while the dialog is still open.
    emit self->saveFinished();
    // The cast gives null when no dialog was set, when it is gone or when it is of another type;
    // then nothing is closed.
    if (auto* dialog = qobject_cast<MessageDialogState*>(self->m_dialog.data()))
        dialog->closeWith(QVariant());
}

} // namespace velmor::app
