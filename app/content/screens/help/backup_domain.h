#pragma once
// The backup-domain card: the app's name, the backup address as a QR code (or as text when
// it does not fit in one) and its description, captured at a pixel ratio of 1 and saved as
// "velmor_backup_qr_code.png" in the downloads folder. The view is the whole body of the
// message dialog that the action route "backupDomain" shows; the dialog closes after each
// save, whether it succeeded or not.
#include "app/shell/views/image_capture.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace velmor::app {

inline constexpr const char* kBackupDomainFileName = "velmor_backup_qr_code.png";
// The card's picture is captured at this pixel ratio.
inline constexpr qreal kBackupDomainPixelRatio = 1.0;

// The view the dialog shows.
[[nodiscard]] QUrl backupDomainViewUrl();

// The configured "backup_domain", or the deployment's official address when the
// configuration names none (or an empty one).
[[nodiscard]] QString backupDomainAddress();

// The translation of "backup_domain_qr_saved" with {{file}} = `fileName`.
[[nodiscard]] QString backupDomainSavedMessage(const QString& fileName);

// Writes the key's card into the downloads folder as `fileName`; then, while `view` lives, a
// snack bar with `successMessage` (none when it is empty), or "image_save_fail_msg" when
// there is no downloads folder or nothing could be written.
QCoro::Task<void> saveBackupDomainQrImage(QPointer<QObject> view, QPointer<CaptureKey> key, QString fileName,
                                          QString successMessage);

class BackupDomainState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString address READ address CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(QString saveLabel READ saveLabel CONSTANT)
    // The card the save captures.
    Q_PROPERTY(QObject* captureKey READ captureKeyObject CONSTANT)
    // The dialog around the view: closed after each save.
    Q_PROPERTY(QObject* dialogState READ dialogState WRITE setDialogState NOTIFY dialogStateChanged)

public:
    explicit BackupDomainState(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(BackupDomainState)

    [[nodiscard]] QString appName() const { return m_appName; }
    [[nodiscard]] QString heading() const { return m_heading; }
    [[nodiscard]] QString address() const { return m_address; }
    [[nodiscard]] QString description() const { return m_description; }
    [[nodiscard]] QString saveLabel() const { return m_saveLabel; }
    [[nodiscard]] CaptureKey* captureKey() { return &m_key; }
    [[nodiscard]] QObject* captureKeyObject() { return &m_key; }
    [[nodiscard]] QObject* dialogState() const { return m_dialog.data(); }
    void setDialogState(QObject* dialog);

    // Saves the card, then closes the dialog; records "save_backup_domain" at once.
    Q_INVOKABLE void save();

signals:
    void dialogStateChanged();
    // After each save, before the dialog closes; for tests.
    void saveFinished();

private:
    static QCoro::Task<void> saveThenClose(QPointer<BackupDomainState> self, QString message);

    QString m_appName;
    QString m_heading;
    QString m_address;
    QString m_description;
    QString m_saveLabel;
    CaptureKey m_key;
    QPointer<QObject> m_dialog;
};

} // namespace velmor::app
