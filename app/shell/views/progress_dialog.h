#pragma once
// ProgressDialog: the handle with which a long operation shows a modal waiting overlay and
// later takes it away, from anywhere in its flow, without knowing whether the overlay is
// still on screen or what has been shown above it.
//
//     ProgressDialog progress;
//     spawn(progress.show(context, translate("loading")));
//     auto reply = co_await std::move(call);
//     progress.dismiss();                 // closes it as soon as it is the top route
//
// A handle shows at most one dialog in its life. Copies share one handle. The close request
// belongs to the handle until the dialog's view exists; the view releases it when it goes.
#include "app/shell/router/navigator.h"
#include "app/shell/views/message_dialog.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace velmor::app {

// A change-notifying flag that can be released; a released flag takes no new value.
class ProgressCloseRequest : public QObject {
    Q_OBJECT

public:
    ProgressCloseRequest() = default;
    Q_DISABLE_COPY_MOVE(ProgressCloseRequest)

    [[nodiscard]] bool value() const { return m_value; }
    [[nodiscard]] bool released() const { return m_released; }
    // False (and nothing changes) once released.
    bool set(bool value);
    void release();

signals:
    void changed();

private:
    bool m_value = false;
    bool m_released = false;
};

class ProgressDialog {
public:
    ProgressDialog();

    // Shows the dialog on the root navigator of the context. Completes with true when its
    // button was pressed, with nothing when it closed itself after dismiss(). On a handle
    // that was shown or dismissed before, shows nothing and is already complete with nothing.
    QCoro::Task<RouteValue> show(NavigationContext context, std::optional<QString> message = std::nullopt,
                                 std::optional<QString> buttonLabel = std::nullopt);
    // Requests the close; never fails, and a second call changes nothing.
    void dismiss() noexcept;
    // The second half of dismiss(): a handle that was never shown gives up its request.
    void retire() noexcept;

    [[nodiscard]] bool notShownYet() const { return m_state->notShownYet; }
    [[nodiscard]] const std::shared_ptr<ProgressCloseRequest>& closeRequest() const { return m_state->closeRequest; }

private:
    struct State {
        std::shared_ptr<ProgressCloseRequest> closeRequest = std::make_shared<ProgressCloseRequest>();
        bool notShownYet = true;
    };
    std::shared_ptr<State> m_state;
};

// The state of ProgressDialogView: a message dialog in spinner mode whose back action does
// nothing, which closes itself once the close was requested and its route is the top one.
class ProgressDialogViewState : public MessageDialogState, public RouteAware {
    Q_OBJECT

public:
    ProgressDialogViewState(NavigationContext dialog, std::shared_ptr<ProgressCloseRequest> closeRequest,
                            std::optional<QString> message, std::optional<QString> buttonLabel);
    ~ProgressDialogViewState() override;
    Q_DISABLE_COPY_MOVE(ProgressDialogViewState)

    [[nodiscard]] bool backBlocked() const override { return true; }

    // The route above this one was removed: check again after the frame.
    void didPopNext() override;

protected:
    void onDispose() override;

private:
    // Subscribes again with the dialog's route, listens to the close request again and
    // checks after the frame; first when the view has been attached.
    void dependenciesChanged();
    void scheduleCloseCheck();
    void closeCheck();

    std::shared_ptr<ProgressCloseRequest> m_closeRequest;
    QMetaObject::Connection m_closeListener;
    bool m_subscribed = false;
    bool m_popped = false;
};

[[nodiscard]] MessageDialogOptions progressDialogOptions(std::optional<QString> message,
                                                         std::optional<QString> buttonLabel);

} // namespace velmor::app
