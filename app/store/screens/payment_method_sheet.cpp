/*
 * Turns the remote configuration's method lists into the tiles of a modal chooser and hands the
 * user's choice back to the caller. The constructor filters the configured names once and
 * preselects the first, and select moves the choice among the offered names only. Both pay and
 * close end in closeWith, which pops the dialog with a route value. showPaymentMethodSheet waits
 * for that value and maps anything without text to an empty optional.
 */
#include "app/store/screens/payment_method_sheet.h"

#include "app/foundation/assets/brand_assets.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/style/theme_data.h"
#include "app/shell/views/message_dialog.h"
#include "app/store/records/prices.h"

#include <QVariantMap>

namespace velmor::app {

namespace {

QString translated(const QString& key)
{
    return shellSeams().translate(key, std::nullopt);
}

} // namespace

QStringList paymentMethodNames(const std::optional<QString>& configured)
{
    QStringList names;
    if (!configured)
        return names;
    // Lower-casing comes before the duplicate check, so names that differ only in case count as
    // one: "Card| usdt||card" gives "card", "usdt".
    for (const QString& piece : configured->toLower().split(QLatin1Char('|'))) {
        const QString name = piece.trimmed();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

QString paymentMethodImagePath(const QString& method)
{
    const QString file = method == QLatin1String("creditcard") ? QStringLiteral("card") : method;
    return QStringLiteral("assets/images/themes/zorvane/") + file + QStringLiteral(".png");
}

PaymentMethodSheetState::PaymentMethodSheetState(NavigationContext dialog, PaymentMethodSheetOptions options)
    : m_dialog(std::move(dialog))
{
    // An empty std::function tests false, so a caller that sets no source gets the app's own
    // configuration.
    const std::function<std::optional<QString>(const QString&)> configValue =
        options.configValue ? options.configValue : RemoteConfig::value;
    // A method the app has no name for is not offered: its tile would show a key.
    for (const QString& method : paymentMethodNames(configValue(QStringLiteral("payment_methods")))) {
        // The empty text is passed as the default so that a missing label can be told from a real
        // one; translated() passes none.
        if (!shellSeams().translate(paymentMethodLabelKey(method), QString()).isEmpty())
            m_methods.append(method);
    }
    // Recommended names are not filtered by label: they only mark tiles, so a name that is not
    // offered has no effect there.
    m_recommended.append(paymentMethodNames(configValue(QStringLiteral("rec_payment_methods"))));
    if (m_selected.isEmpty() && !m_methods.isEmpty())
        m_selected = m_methods.front();
    // m_methods does not change after this point, so the count stays in step with the tiles.
    m_focusNodes = static_cast<int>(m_methods.size());
    m_tablet = options.isTablet ? options.isTablet() : AppContext::isTablet();
}

PaymentMethodSheetState::~PaymentMethodSheetState() = default;

QString paymentMethodLabelKey(const QString& method)
{
    return QStringLiteral("payment_method_") + method;
}

QVariantList PaymentMethodSheetState::tiles() const
{
    // Built anew on each read, so a read after textsChanged picks up labels in the new language.
    QVariantList tiles;
    for (const QString& method : m_methods) {
        const QString image = paymentMethodImagePath(method);
        tiles.append(QVariantMap{
            {QStringLiteral("name"), method},
            {QStringLiteral("label"), translated(paymentMethodLabelKey(method))},
            {QStringLiteral("image"), assetExists(image) ? assetUrl(image) : QUrl()},
            {QStringLiteral("recommended"), m_recommended.contains(method)},
        });
    }
    return tiles;
}

QString PaymentMethodSheetState::title() const
{
    return translated(QStringLiteral("payment_method_title"));
}

QString PaymentMethodSheetState::description() const
{
    return translated(m_methods.isEmpty() ? QStringLiteral("payment_method_empty") : QStringLiteral("payment_method_desc"));
}

bool PaymentMethodSheetState::descriptionAtStart() const
{
    return !m_methods.isEmpty() && looksLikeNumberedList(description());
}

QString PaymentMethodSheetState::payLabel() const
{
    return translated(QStringLiteral("plan_pay"));
}

QString PaymentMethodSheetState::recommendedLabel() const
{
    return translated(QStringLiteral("recommended"));
}

QColor PaymentMethodSheetState::iconColor() const
{
    // The leading FF is the alpha byte; fromRgba keeps it, where the plain QRgb constructor of
    // QColor would ignore it.
    return QColor::fromRgba(currentBrandStyle().isBrello() ? 0xFFF8B500u : 0xFF0EBA6Cu);
}

QColor PaymentMethodSheetState::highlightColor() const
{
    return QColor::fromRgba(currentBrandStyle().isBrello() ? 0xFFEB363Au : 0xFFF76525u);
}

QColor PaymentMethodSheetState::frameColor() const
{
    return buildThemeData(currentBrandStyle()).colorScheme.primary;
}

void PaymentMethodSheetState::select(const QString& method)
{
    // Selecting the current method again emits nothing, so bindings are not woken without a
    // change.
    if (!m_methods.contains(method) || method == m_selected)
        return;
    m_selected = method;
    emit selectedMethodChanged();
}

void PaymentMethodSheetState::pay()
{
    closeWith(RouteValue(m_selected));
}

void PaymentMethodSheetState::close()
{
    closeWith(RouteValue());
}

void PaymentMethodSheetState::payFocusLost()
{
    // With three tiles the request is for index 2; with none there is nothing to focus.
    if (m_focusNodes > 0)
        emit tileFocusRequested(m_focusNodes - 1);
}

void PaymentMethodSheetState::closeWith(RouteValue answer)
{
    // The dialog may be popped only once: a second press would otherwise pop whatever route is on
    // top by then. The flag is set before the pop, so a call made during it is stopped as well.
    if (m_closed)
        return;
    m_closed = true;
    if (auto* navigator = m_dialog.navigator())
        navigator->pop(std::move(answer));
}

RoutePage paymentMethodSheetPage(const NavigationContext& dialog, PaymentMethodSheetOptions options)
{
    RoutePage page;
    page.view = QUrl(QStringLiteral("qrc:/Velmor/Store/qml/PaymentMethodSheet.qml"));
    page.state = std::make_unique<PaymentMethodSheetState>(dialog, std::move(options));
    return page;
}

QCoro::Task<std::optional<QString>> showPaymentMethodSheet(NavigationContext context, PaymentMethodSheetOptions options)
{
    Router* router = dialogRouterFor(context);
    // Without a router no dialog can open, and the caller gets the same answer as for a closed
    // one.
    if (!router)
        co_return std::nullopt;
    // The builder owns the options. They are const inside the lambda, so a build copies them and
    // leaves the builder usable again.
    Router::DialogBuilder builder = [options = std::move(options)](const NavigationContext& dialog) {
        return paymentMethodSheetPage(dialog, options);
    };
    auto shown = router->showDialog(std::move(builder));
    const RouteValue answer = co_await std::move(shown);
    // The pointer refers into answer, which lives in this coroutine's frame; the text is copied
    // out before the frame goes.
    const QString* method = answer.text();
    co_return method ? std::optional<QString>(*method) : std::nullopt;
}

} // namespace velmor::app
