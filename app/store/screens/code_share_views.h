#pragma once
// The two panels under every poster: the personalisation form (PosterTextForm.qml over a
// PosterTextFormState), which edits the message and the signature printed on the poster,
// and the share panel (CodeShareView.qml over a CodeShareViewState), which saves or shares
// the poster, sends it by e-mail and copies or shares the link and the code. Neither owns
// the texts: the page holds them in a PosterTexts and hands the panels its callbacks. The
// kind ("store_credit" or "share") chooses the translation keys (posterKeyList) and is the
// poster's type sent with an e-mail.
#include "app/account/model/input_rules.h"
#include "app/account/model/user_model.h"
#include "app/account/screens/email_completion_state.h"
#include "app/foundation/text/placeholders.h"
#include "app/shell/views/busy_action.h"
#include "app/shell/views/image_capture.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/screen_state.h"
#include "app/shell/views/share_actions.h"
#include "app/store/model/credit_calls.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <optional>

namespace velmor::app {

// The first key of `keys` that has a translation, its placeholders filled from `args`; the
// empty text when none has.
using PosterTranslate = std::function<QString(const QStringList& keys, const PlaceholderValues& args)>;
// The app's translations that way.
[[nodiscard]] QString translateFirstOrEmpty(const QStringList& keys, const PlaceholderValues& args = {});

// The defaults of the code views' clipboard, share sheet and dialog, none awaited: the text
// copied with the notice `label` over the root navigator, the text offered through the share
// sheet at `anchor`, a message dialog on the root navigator.
void copyOnRootNavigator(QString text, QString label);
void shareTextDetached(QString text, QRectF anchor);
void showDialogOnRootNavigator(MessageDialogOptions options);

// A poster page's save and share of its captured poster.
using SavePoster =
    std::function<void(QPointer<QObject> page, QPointer<CaptureKey> key, QString fileName, QString successMessage)>;
using SharePoster =
    std::function<void(QPointer<QObject> page, QPointer<QQuickItem> origin, QPointer<CaptureKey> key, QString fileName)>;
// savePosterToDownloads and sharePosterImage, run on their own: the poster pages' defaults.
void savePosterDetached(QPointer<QObject> page, QPointer<CaptureKey> key, QString fileName, QString successMessage);
void sharePosterDetached(QPointer<QObject> page, QPointer<QQuickItem> origin, QPointer<CaptureKey> key,
                         QString fileName);

// The message and the signature of a poster: the two text fields a page owns and hands to
// its poster and its panels.
class PosterTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by a poster page")
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY changed)
    Q_PROPERTY(QString signature READ signature WRITE setSignature NOTIFY changed)

public:
    explicit PosterTexts(QObject* parent = nullptr);

    [[nodiscard]] const QString& message() const { return m_message; }
    void setMessage(const QString& message);
    [[nodiscard]] const QString& signature() const { return m_signature; }
    void setSignature(const QString& signature);

    // The texts' defaults in the current language. On a language change a text that still
    // reads its default takes the default in the new language; one the user wrote stays.
    void followDefaults(std::function<QString()> message, std::function<QString()> signature);

signals:
    void changed();

private:
    void languageChanged();

    QString m_message;
    QString m_signature;
    std::function<QString()> m_defaultMessage;
    std::function<QString()> m_defaultSignature;
    QString m_shownDefaultMessage;
    QString m_shownDefaultSignature;
    QMetaObject::Connection m_following;
};

class PosterTextFormState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by a poster page")
    Q_PROPERTY(QString kind READ kind CONSTANT)
    Q_PROPERTY(PosterTexts* texts READ texts CONSTANT)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY expandedChanged)
    // Without a save action the form has no save button.
    Q_PROPERTY(bool hasSave READ hasSave CONSTANT)
    // Enables the save button.
    Q_PROPERTY(bool changed READ isChanged NOTIFY changedChanged)

public:
    struct Callbacks {
        // After every edit and after a field is cleared.
        std::function<void()> onChange;
        std::function<void()> onReset;
        // Optional: no save button without it.
        std::function<void()> onSave;
    };

    PosterTextFormState(QString kind, PosterTexts* texts, Callbacks callbacks, PosterTranslate translate = {},
                        QObject* parent = nullptr);

    [[nodiscard]] const QString& kind() const { return m_kind; }
    [[nodiscard]] PosterTexts* texts() const { return m_texts; }
    [[nodiscard]] bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    [[nodiscard]] bool hasSave() const { return static_cast<bool>(m_callbacks.onSave); }
    [[nodiscard]] bool isChanged() const { return m_changed; }
    void setChanged(bool changed);

    // The text of the kind's key list of `key` ("personalize_title", "signature_label", ...);
    // "save" and "reset" are plain keys.
    Q_INVOKABLE QString text(const QString& key) const;

    // The user's edits: the field's new text, then on change.
    Q_INVOKABLE void editSignature(const QString& text);
    Q_INVOKABLE void editMessage(const QString& text);
    // The clear buttons.
    Q_INVOKABLE void clearSignature() { editSignature(QString()); }
    Q_INVOKABLE void clearMessage() { editMessage(QString()); }
    // The buttons; the save button does nothing while nothing changed.
    Q_INVOKABLE void save();
    Q_INVOKABLE void reset();

signals:
    void expandedChanged();
    void changedChanged();

private:
    QString m_kind;
    PosterTexts* m_texts;
    Callbacks m_callbacks;
    PosterTranslate m_translate;
    bool m_expanded = false;
    bool m_changed = false;
};

class CodeShareViewState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by a poster page")
    Q_PROPERTY(QString kind READ kind CONSTANT)
    // Empty: no link section.
    Q_PROPERTY(QString link READ link NOTIFY sectionsChanged)
    Q_PROPERTY(QString linkLabel READ linkLabel NOTIFY sectionsChanged)
    // Empty: no e-mail and no code section.
    Q_PROPERTY(QString code READ code NOTIFY sectionsChanged)
    Q_PROPERTY(QString codeLabel READ codeLabel NOTIFY sectionsChanged)
    Q_PROPERTY(EmailCompletionState* email READ email CONSTANT)
    // Empty: no error under the e-mail field.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    using EmailPoster = std::function<QCoro::Task<void>(
        UserModel& model, QString to, QString passType, std::optional<QString> redeemCode, QString senderName,
        QString message, std::optional<QString> qrLink, ErrorCallback onError, DoneCallback onSuccess)>;

    struct Dependencies {
        // Written out, not defaulted: so the defaults below can serve the `= {}` argument of
        // the enclosing class's constructor.
        Dependencies() {}
        std::function<UserModel*()> userModel;
        // The account model's e-mailed poster.
        EmailPoster emailPoster = velmor::app::emailPoster;
        // isEmailAddress with the configured pattern.
        std::function<bool(const QString& text)> isEmailAddress = [](const QString& text) {
            return velmor::app::isEmailAddress(text);
        };
        PosterTranslate translate;
        // Puts the text on the clipboard with the notice `label`.
        std::function<void(QString text, QString label)> copy = copyOnRootNavigator;
        // Offers the text through the share sheet at the anchor.
        std::function<void(QString text, QRectF anchor)> shareText = shareTextDetached;
        // shareOriginRect of a view.
        std::function<QRectF(QQuickItem* view)> originOf = shareOriginRect;
        // A message dialog on the root navigator.
        std::function<void(MessageDialogOptions options)> showDialog = showDialogOnRootNavigator;
    };
    struct Callbacks {
        // The page's poster actions; the share one gets the view to anchor the sheet at.
        std::function<void()> onSave;
        std::function<void(QQuickItem* origin)> onShare;
    };

    // Members not given are the app's models, translations, clipboard and dialogs (the model
    // and the translations filled in here, so a page can hand its own down).
    CodeShareViewState(QString kind, PosterTexts* texts, Callbacks callbacks, Dependencies dependencies = {},
                       QObject* parent = nullptr);

    [[nodiscard]] const QString& kind() const { return m_kind; }
    [[nodiscard]] const QString& link() const { return m_link; }
    [[nodiscard]] const QString& linkLabel() const { return m_linkLabel; }
    [[nodiscard]] const QString& code() const { return m_code; }
    [[nodiscard]] const QString& codeLabel() const { return m_codeLabel; }
    // The page's inputs: a link or a code that is none is the empty text.
    void setLink(const std::optional<QString>& link, const QString& label);
    void setCode(const std::optional<QString>& code, const QString& label);
    [[nodiscard]] EmailCompletionState* email() const { return m_email; }
    [[nodiscard]] const QString& errorText() const { return m_error; }
    [[nodiscard]] bool busy() const { return m_action.busy(); }

    // A plain key, or the first translated of `keys` joined by ",".
    Q_INVOKABLE QString text(const QString& keys) const;

    Q_INVOKABLE void savePoster();
    Q_INVOKABLE void sharePoster(QQuickItem* origin);
    Q_INVOKABLE void copyLink();
    Q_INVOKABLE void copyCode();
    Q_INVOKABLE void shareLink(QQuickItem* origin);
    // The send button: checks the address, then sends the poster.
    Q_INVOKABLE void sendByEmail();
    QCoro::Task<void> send();
    // The outcomes of a send.
    void onEmailSent(const QString& address);
    void onEmailFailed(std::exception_ptr error);

signals:
    void changed();
    void sectionsChanged();

private:
    void setError(const QString& error);

    QString m_kind;
    PosterTexts* m_texts;
    Callbacks m_callbacks;
    Dependencies m_deps;
    EmailCompletionState* m_email;
    QString m_link;
    QString m_linkLabel;
    QString m_code;
    QString m_codeLabel;
    QString m_error;
    BusyAction m_action;
};

} // namespace velmor::app
