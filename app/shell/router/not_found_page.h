#pragma once
// The page shown for a route name that has no page.
#include "app/shell/router/navigator.h"
#include "app/shell/router/router.h"

#include <QObject>
#include <QString>

namespace velmor::app {

[[nodiscard]] RoutePage buildNotFoundPage(const NavigationContext& context);

// The state of the not-found page.
class NotFoundPageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString body READ body CONSTANT)
    Q_PROPERTY(QString buttonLabel READ buttonLabel CONSTANT)

public:
    explicit NotFoundPageState(NavigationContext context);
    Q_DISABLE_COPY_MOVE(NotFoundPageState)

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString body() const;
    [[nodiscard]] QString buttonLabel() const;

    // Goes to "/", in place of every page.
    Q_INVOKABLE void returnHome();

private:
    NavigationContext m_context;
};

} // namespace velmor::app
