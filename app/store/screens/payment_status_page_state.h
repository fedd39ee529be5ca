#pragma once
// The payment status page (route "paymentStatus"): the outcome of a payment (succeeded,
// still pending, not received, or another word with its own texts), the way to the bought
// plans or the account and home, and for a payment that did not succeed the service's
// payment inquiry page.
#include "app/shell/router/app_routes.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/open_url.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/views/screen_state.h"
#include "app/store/screens/my_plans_page_state.h"

#include <QColor>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmor::app {

// The keys of a status's text, its own first, then the not-received one; `end` is "_title",
// "_msg" or "_desc".
[[nodiscard]] QStringList paymentStatusKeys(const QString& status, const QString& end);

class PaymentStatusPageState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString message READ message NOTIFY textsChanged)
    Q_PROPERTY(QString descriptionText READ descriptionText NOTIFY textsChanged)
    Q_PROPERTY(bool successful READ successful CONSTANT)
    Q_PROPERTY(QColor outcomeColor READ outcomeColor CONSTANT)
    Q_PROPERTY(bool canInquire READ canInquire NOTIFY canInquireChanged)

public:
    struct Dependencies {
        // Written out, not defaulted: so the defaults below can serve the `= {}` argument of
        // the enclosing class's constructor.
        Dependencies() {}
        TranslateFirst translate = translateFirstOfApp;
        std::function<QCoro::Task<bool>(QString link)> canOpenLink = [](QString text) {
            return canOpenUrl(std::move(text));
        };
        // Opens a route by go on the root navigator.
        std::function<void(QString name)> go = [](QString name) {
            OpenRouteOptions options;
            options.useGo = true;
            openRoute(name, rootNavigatorKey().currentContext(), std::move(options));
        };
        std::function<void(QString link)> openLink;
        std::function<bool()> isBrello = [] { return currentBrandStyle().isBrello(); };
    };

    PaymentStatusPageState(std::optional<QString> status, std::optional<QString> link, std::optional<bool> success,
                           std::optional<NavigationContext> context = std::nullopt, Dependencies dependencies = {},
                           QObject* parent = nullptr);
    ~PaymentStatusPageState() override;

    [[nodiscard]] QString status() const { return m_status; }
    [[nodiscard]] QString link() const { return m_link; }
    [[nodiscard]] QString title() const { return text("_title"); }
    [[nodiscard]] QString message() const { return text("_msg"); }
    [[nodiscard]] QString descriptionText() const { return text("_desc"); }
    [[nodiscard]] bool successful() const { return m_successful; }
    [[nodiscard]] QColor outcomeColor() const;
    // Shown only for a payment that did not succeed, once the link proved openable.
    [[nodiscard]] bool canInquire() const { return !m_successful && m_canOpen; }

    Q_INVOKABLE void goHome();
    Q_INVOKABLE void goAccount();
    Q_INVOKABLE void inquire();

signals:
    // A language change: the texts that have no other change read otherwise now.
    void textsChanged();
    void canInquireChanged();

private:
    [[nodiscard]] QString text(const char* suffix) const;
    QCoro::Task<void> testLink(QString link);

    Dependencies m_deps;
    QString m_status;
    QString m_link;
    bool m_successful = false;
    bool m_canOpen = false;
};

} // namespace velmor::app
