// The store's flows and the offered update, by taps: a plan bought for more devices than it
// includes, with a coupon, paid on the stand-in's pay page by that page's own form; a
// purchase left unpaid while the user signs out; and the update the service offers at
// start-up, downloaded and handed to the helper. The walk talks to the stand-in itself only
// as the user's browser would (the pay page) or to read what it holds (the order's page,
// the package), never to the service's API.
#include "tests/walk/walk.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>
#include <QUrlQuery>

#include <cstdlib>
#include <optional>

namespace velmor::walk {
namespace {

// The configuration's payment method that pays by a link opened in the browser (the
// stand-in's pay page); its "wechat" shows a code to scan, "usdt" an address.
constexpr const char* kLinkPaymentMethod = "creditcard";

struct Fetched {
    int status = 0;
    QByteArray body;
    QString error;
};

// The stand-in's certificate authority, as the client's settings name it, so that the walk
// reads the service's files over the same TLS the client uses.
QSslConfiguration trustingTheStandin()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QFile settings(qEnvironmentVariable("VELMOR_CONFIG"));
    if (settings.open(QIODevice::ReadOnly)) {
        const QJsonObject hosts = QJsonDocument::fromJson(settings.readAll()).object().value(QStringLiteral("hosts")).toObject();
        configuration.addCaCertificates(
            QSslCertificate::fromData(hosts.value(QStringLiteral("extra_root_certificate")).toString().toUtf8()));
    }
    return configuration;
}

// One GET, or a POST of `form` as a browser sends a form, on the event loop.
Fetched fetch(const QUrl& url, const std::optional<QByteArray>& form = std::nullopt)
{
    static QNetworkAccessManager* network = new QNetworkAccessManager;
    QNetworkRequest request(url);
    request.setSslConfiguration(trustingTheStandin());
    QNetworkReply* reply = nullptr;
    if (form) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        reply = network->post(request, *form);
    } else {
        reply = network->get(request);
    }
    Fetched fetched;
    if (!waitFor([reply] { return reply->isFinished(); }, 30s)) {
        reply->abort();
        fetched.error = QStringLiteral("no answer within 30 s");
    }
    fetched.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    fetched.body = reply->readAll();
    if (fetched.error.isEmpty() && reply->error() != QNetworkReply::NoError && fetched.status == 0)
        fetched.error = reply->errorString();
    reply->deleteLater();
    return fetched;
}

// The text of a paragraph of a page by its id ("state", "amount"); empty when there is none.
QString paragraph(const QByteArray& page, const QString& id)
{
    const QRegularExpression pattern(QStringLiteral("<p id=\"%1\">([^<]*)</p>").arg(QRegularExpression::escape(id)));
    return pattern.match(QString::fromUtf8(page)).captured(1).trimmed();
}

// What a browser sends for the form of a page that holds the button `buttonId`: the form's
// method and action (resolved against the page's address) and its fields, url-encoded.
struct Form {
    QString method;
    QUrl action;
    QByteArray fields;
};

std::optional<Form> formOfButton(const QByteArray& page, const QUrl& pageUrl, const QString& buttonId)
{
    static const QRegularExpression forms(QStringLiteral("<form\\b([^>]*)>(.*?)</form>"),
                                          QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression attribute(QStringLiteral("\\b(\\w+)=\"([^\"]*)\""));
    static const QRegularExpression inputs(QStringLiteral("<input\\b([^>]*)>"), QRegularExpression::CaseInsensitiveOption);
    const auto attributes = [](const QString& tag) {
        QMap<QString, QString> found;
        for (auto match = attribute.globalMatch(tag); match.hasNext();) {
            const auto one = match.next();
            found[one.captured(1).toLower()] = one.captured(2);
        }
        return found;
    };
    for (auto match = forms.globalMatch(QString::fromUtf8(page)); match.hasNext();) {
        const auto form = match.next();
        if (!form.captured(2).contains(QStringLiteral("id=\"%1\"").arg(buttonId)))
            continue;
        const auto own = attributes(form.captured(1));
        QUrlQuery fields;
        for (auto input = inputs.globalMatch(form.captured(2)); input.hasNext();) {
            const auto field = attributes(input.next().captured(1));
            if (field.contains(QStringLiteral("name")))
                fields.addQueryItem(field.value(QStringLiteral("name")), field.value(QStringLiteral("value")));
        }
        return Form{own.value(QStringLiteral("method"), QStringLiteral("get")).toLower(),
                    pageUrl.resolved(QUrl(own.value(QStringLiteral("action")))),
                    fields.toString(QUrl::FullyEncoded).toUtf8()};
    }
    return std::nullopt;
}

// An amount as a text shows it ("¥21.53", "CNY 21.53"), in hundredths; none without one.
std::optional<qint64> hundredths(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("(\\d+)(?:[.,](\\d{1,2}))?"));
    const auto match = number.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString cents = (match.captured(2) + QStringLiteral("00")).left(2);
    return match.captured(1).toLongLong() * 100 + cents.toLongLong();
}

// The first whole number of a text; none without one.
std::optional<int> firstNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("\\d+"));
    const auto match = number.match(text);
    return match.hasMatch() ? std::optional<int>(match.captured().toInt()) : std::nullopt;
}

QString textOf(QQuickItem* item)
{
    return item ? item->property("text").toString() : QString();
}

// The visible texts under an item, in tree order.
QStringList textsUnder(QQuickItem* item)
{
    QStringList texts;
    if (!item)
        return texts;
    std::vector<QQuickItem*> found;
    collect(item, [](QQuickItem* each) { return each->inherits("QQuickText") && seen(each); }, &found);
    for (QQuickItem* text : found) {
        if (!text->property("text").toString().isEmpty())
            texts << text->property("text").toString();
    }
    return texts;
}

QObject* pageStateOf(QQuickItem* page)
{
    return page ? page->property("pageState").value<QObject*>() : nullptr;
}

} // namespace

QQuickItem* Walk::waitForSeen(const QString& objectName, std::chrono::milliseconds bound)
{
    QQuickItem* found = nullptr;
    waitFor([&] { return (found = findSeen(m_window, objectName)) != nullptr; }, bound);
    return found;
}

bool Walk::updatePromptShows()
{
    QQuickItem* prompt = findSeen(m_window, QStringLiteral("messageDialog"));
    return prompt && !m_options.offeredUpdate.isEmpty()
        && textsUnder(prompt).join(QLatin1Char(' ')).contains(m_options.offeredUpdate);
}

void Walk::declineUpdatePrompt()
{
    // The prompt comes after a short pause; a user says "not now" by a tap beside it.
    spinFor(500ms);
    if (!updatePromptShows())
        return;
    startFrameCount();
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    waitFor([this] { return !updatePromptShows(); }, 5s);
    settle();
}

bool Walk::tapMenuEntry(const QString& route, const QString& list, const QString& entryName)
{
    openRoute(route);
    settle();
    declineUpdatePrompt();
    std::vector<QQuickItem*> areas;
    if (QQuickItem* menu = findSeen(m_window, list)) {
        std::vector<QQuickItem*> rows;
        collect(menu, [&](QQuickItem* item) { return item->objectName() == entryName && item->isVisible(); }, &rows);
        if (!rows.empty() && menu->inherits("QQuickFlickable")) {
            // Scrolled so the entry shows whole, as a user scrolls to it.
            const QPointF top = rows.front()->mapToItem(menu, QPointF(0, 0));
            if (top.y() < 0 || top.y() + rows.front()->height() > menu->height()) {
                menu->setProperty("contentY", menu->property("contentY").toReal() + top.y());
                settle();
            }
        }
        if (!rows.empty())
            collect(rows.front(), [](QQuickItem* item) { return item->inherits("QQuickMouseArea") && item->isEnabled(); }, &areas);
    }
    if (areas.empty())
        return false;
    tap(areas.front());
    settle();
    return true;
}

bool Walk::menuHasEntry(const QString& route, const QString& list, const QString& entryName)
{
    openRoute(route);
    settle();
    declineUpdatePrompt();
    QQuickItem* menu = findSeen(m_window, list);
    std::vector<QQuickItem*> rows;
    if (menu)
        collect(menu, [&](QQuickItem* item) { return item->objectName() == entryName && item->isVisible(); }, &rows);
    return !rows.empty();
}

// From the store page to the pending page: the first plan of the regular tab, `extraDevices`
// more devices than it includes, the coupon when one is given, paid by the payment link.
std::optional<Walk::Checkout> Walk::checkOut(const QString& prefix, int extraDevices, const QString& coupon)
{
    m_where = prefix;
    openRoute(QStringLiteral("store"));
    settle();
    QQuickItem* storePage = waitForSeen(QStringLiteral("storePage"), 10s);
    QObject* store = pageStateOf(storePage);
    QQuickItem* plans = findSeen(m_window, QStringLiteral("store_regular_plans"));
    QObject* list = plans ? plans->property("listState").value<QObject*>() : nullptr;
    const bool listed = list && waitFor([list] { return !list->property("cards").toList().isEmpty(); }, 20s);
    std::vector<QQuickItem*> cards;
    if (plans)
        collect(plans, [](QQuickItem* item) { return item->objectName() == QLatin1String("planCard") && seen(item); }, &cards);
    check(prefix + QStringLiteral("/plans-shown"), store && listed && !cards.empty(),
          QStringLiteral("%1 plan cards on the store page").arg(cards.size()));
    if (!store || !listed || cards.empty())
        return std::nullopt;

    Checkout checkout;
    const QVariantMap card = list->property("cards").toList().front().toMap();
    checkout.planName = card.value(QStringLiteral("name")).toString();
    checkout.planDuration = card.value(QStringLiteral("duration")).toString();
    tap(cards.front());
    settle();
    const bool selected = waitFor([store] { return store->property("hasSelection").toBool(); }, 5s);
    const int included = textOf(findSeen(m_window, QStringLiteral("store_devices_count"))).toInt();
    const std::optional<int> cardDevices = firstNumber(card.value(QStringLiteral("devices")).toString());
    check(prefix + QStringLiteral("/plan-chosen"), selected && included > 0 && cardDevices == included,
          QStringLiteral("\"%1\": the card says \"%2\", the devices row %3")
              .arg(checkout.planName, card.value(QStringLiteral("devices")).toString())
              .arg(included));
    if (!selected)
        return std::nullopt;

    for (int more = 0; more < extraDevices; ++more) {
        tap(findSeen(m_window, QStringLiteral("store_devices_plus")));
        settle();
    }
    checkout.devices = textOf(findSeen(m_window, QStringLiteral("store_devices_count"))).toInt();
    const QString fullTotal = textOf(findSeen(m_window, QStringLiteral("store_total_full")));
    if (extraDevices > 0) {
        check(prefix + QStringLiteral("/devices-added"), checkout.devices == included + extraDevices && hundredths(fullTotal),
              QStringLiteral("%1 devices, total \"%2\"").arg(checkout.devices).arg(fullTotal));
    }
    checkout.shownTotal = fullTotal;

    if (!coupon.isEmpty()) {
        tap(findSeen(m_window, QStringLiteral("couponEntryLink")));
        settle();
        QQuickItem* field = waitForSeen(QStringLiteral("couponEntryField"), 5s);
        if (field) {
            tap(field);
            for (const QChar letter : coupon)
                QTest::keyClick(m_window, letter.toLatin1());
            checkStep(prefix, QStringLiteral("coupon-entry"));
        }
        tap(findSeen(m_window, QStringLiteral("couponEntryApply")));
        QObject* entry = store->property("couponEntry").value<QObject*>();
        const bool accepted = waitFor(
            [&] { return entry && entry->property("accepted").toBool() && findSeen(m_window, QStringLiteral("store_total_discounted")); },
            20s);
        settle();
        const QString discounted = textOf(findSeen(m_window, QStringLiteral("store_total_discounted")));
        const auto before = hundredths(fullTotal);
        const auto after = hundredths(discounted);
        check(prefix + QStringLiteral("/coupon-applied"), accepted && before && after && *after < *before,
              QStringLiteral("\"%1\" with %2, \"%3\" without; %4")
                  .arg(discounted, coupon, fullTotal,
                       accepted ? QStringLiteral("accepted") : QStringLiteral("not accepted: ") + store->property("couponError").toString()));
        if (!accepted)
            return std::nullopt;
        checkout.shownTotal = discounted;
        checkStep(prefix, QStringLiteral("coupon-applied"));
    }

    tap(findSeen(m_window, QStringLiteral("store_checkout")));
    QQuickItem* tile = nullptr;
    if (waitForSeen(QStringLiteral("paymentMethodSheet"), 10s)) {
        checkStep(prefix, QStringLiteral("payment-sheet"));
        tile = findSeen(m_window, QStringLiteral("paymentMethodTile_") + QString::fromLatin1(kLinkPaymentMethod));
        tap(tile);
        settle();
        if (QQuickItem* pay = findSeen(m_window, QStringLiteral("paymentMethodPayButton")))
            tap(pay);
    }
    QQuickItem* pending = waitForSeen(QStringLiteral("paymentPendingPage"), 20s);
    checkStep(prefix, QStringLiteral("pending"));
    QObject* pendingState = pageStateOf(pending);
    checkout.payurl = pendingState ? pendingState->property("payurl").toString() : QString();
    checkout.oid = QUrl(checkout.payurl).path().section(QLatin1Char('/'), -1);
    // The pay page went to the browser as the page was opened.
    const bool opened = waitFor([&] { return linksOpenedOutside().contains(QUrl(checkout.payurl)); }, 5s);
    QStringList openedLinks;
    for (const QUrl& link : linksOpenedOutside())
        openedLinks << link.toString();
    check(prefix + QStringLiteral("/pending"), pending && !checkout.oid.isEmpty() && opened,
          !tile ? QStringLiteral("no tile for the payment link")
                : QStringLiteral("pay page \"%1\", the browser was given \"%2\"").arg(checkout.payurl, openedLinks.join(QStringLiteral("\" \""))));
    if (!pending || checkout.oid.isEmpty())
        return std::nullopt;
    return checkout;
}

void Walk::flowPurchase()
{
    const QString prefix = QStringLiteral("flow:purchase/") + m_options.look + QStringLiteral("/en");
    const std::optional<Checkout> checkout = checkOut(prefix, 1, QStringLiteral("SAVE5"));
    if (!checkout)
        return;
    const QUrl payurl(checkout->payurl);
    const Fetched page = fetch(payurl);
    const std::optional<Form> form = formOfButton(page.body, payurl, QStringLiteral("enable"));
    check(prefix + QStringLiteral("/pay-page"), page.status == 200 && form && form->method == QLatin1String("post"),
          QStringLiteral("HTTP %1 %2, state \"%3\", asks \"%4\"")
              .arg(page.status)
              .arg(page.error, paragraph(page.body, QStringLiteral("state")), paragraph(page.body, QStringLiteral("amount"))));
    if (!form)
        return;
    const Fetched paid = fetch(form->action, form->fields);
    check(prefix + QStringLiteral("/paid"), paid.status == 200 && paragraph(paid.body, QStringLiteral("state")) == QLatin1String("enable"),
          QStringLiteral("HTTP %1 %2 from %3, state \"%4\"")
              .arg(paid.status)
              .arg(paid.error, form->action.toString(), paragraph(paid.body, QStringLiteral("state"))));

    // The pending page asks every fifth second; its next answer opens the status page.
    QObject* status = nullptr;
    const bool shown = waitFor(
        [&] { return (status = pageStateOf(findSeen(m_window, QStringLiteral("paymentStatusPage")))) != nullptr; }, 20s);
    checkStep(prefix, QStringLiteral("status"));
    check(prefix + QStringLiteral("/status-page"), shown && status->property("successful").toBool(),
          shown ? QStringLiteral("\"%1\"").arg(status->property("message").toString()) : QStringLiteral("no status page"));

    // What the stand-in holds for the order: what it charged, against the page's total.
    const Fetched order = fetch(payurl);
    const QString charged = paragraph(order.body, QStringLiteral("amount"));
    check(prefix + QStringLiteral("/charged-as-shown"),
          paragraph(order.body, QStringLiteral("state")) == QLatin1String("enable") && hundredths(charged)
              && hundredths(charged) == hundredths(checkout->shownTotal),
          QStringLiteral("charged \"%1\" (%2), the store page showed \"%3\"")
              .arg(charged, paragraph(order.body, QStringLiteral("state")), checkout->shownTotal));

    openRoute(QStringLiteral("myPlans"));
    settle();
    QQuickItem* row = waitForSeen(QStringLiteral("plan_") + checkout->oid, 20s);
    settle();
    const QStringList texts = textsUnder(row);
    // The row: the plan's name, the days left, the devices, the pay time.
    const bool named = !texts.isEmpty() && texts.at(0) == checkout->planName;
    const std::optional<int> daysLeft = texts.size() > 1 ? firstNumber(texts.at(1)) : std::nullopt;
    const bool devices = texts.size() > 2 && firstNumber(texts.at(2)) == checkout->devices;
    // The card's duration is what the plan promised; a day is lost to counting whole days
    // left and a display rounded down may give one more.
    const std::optional<int> promised = firstNumber(checkout->planDuration);
    const bool days = daysLeft.has_value() && promised.has_value() && std::abs(daysLeft.value_or(0) - promised.value_or(0)) <= 1;
    check(prefix + QStringLiteral("/my-plans"), row && named && devices && days,
          QStringLiteral("row %1: \"%2\"; bought \"%3\" for %4 devices, the card said \"%5\"")
              .arg(checkout->oid, texts.join(QStringLiteral("\" \"")), checkout->planName)
              .arg(checkout->devices)
              .arg(checkout->planDuration));
}

void Walk::flowCheckout()
{
    (void)checkOut(QStringLiteral("flow:checkout/") + m_options.look + QStringLiteral("/en"), 0, QString());
    warnings().clear();
}

void Walk::flowSignOutPending()
{
    const QString prefix = QStringLiteral("flow:signout-pending/") + m_options.look + QStringLiteral("/en");
    const std::optional<Checkout> checkout = checkOut(prefix, 0, QString());
    if (!checkout)
        return;
    warnings().clear();
    const bool signedIn = menuHasEntry(QStringLiteral("accountMenu"), QStringLiteral("accountMenuList"), QStringLiteral("menu_logout"));
    const bool tapped = signedIn && tapMenuEntry(QStringLiteral("accountMenu"), QStringLiteral("accountMenuList"), QStringLiteral("menu_logout"));
    const bool signedOut = tapped
        && waitFor([this] { return menuHasEntry(QStringLiteral("accountMenu"), QStringLiteral("accountMenuList"), QStringLiteral("menu_login")); }, 10s);
    std::vector<QQuickItem*> entries;
    if (QQuickItem* menu = findSeen(m_window, QStringLiteral("accountMenuList")))
        collect(menu, [](QQuickItem* item) { return item->objectName().startsWith(QLatin1String("menu_")) && item->isVisible(); }, &entries);
    QStringList names;
    for (QQuickItem* entry : entries)
        names << entry->objectName();
    check(prefix + QStringLiteral("/signed-out"), signedOut,
          signedIn ? QStringLiteral("the account menu: %1").arg(names.join(QLatin1Char(' ')))
                   : QStringLiteral("the account menu had no sign-out entry"));

    // The pending page below keeps asking every fifth second with the session it was opened
    // with; two of its rounds pass on the account menu the user signed out from, and nothing
    // may come of them on the screen.
    spinFor(11s);
    settle();
    QQuickItem* menu = findSeen(m_window, QStringLiteral("accountMenuPage"));
    const bool dialog = findSeen(m_window, QStringLiteral("dialogRoute")) || findSeen(m_window, QStringLiteral("messageDialog"));
    const bool offersSignIn = menu && menuHasEntry(QStringLiteral("accountMenu"), QStringLiteral("accountMenuList"), QStringLiteral("menu_login"));
    check(prefix + QStringLiteral("/still-signed-out"), menu && offersSignIn && !dialog,
          dialog ? QStringLiteral("a dialog shows: \"%1\"").arg(textsUnder(findSeen(m_window, QStringLiteral("dialogCard"))).join(QStringLiteral("\" \"")))
                 : offersSignIn ? QString() : QStringLiteral("the account menu offers no sign-in"));
    check(prefix + QStringLiteral("/no-warnings"), warnings().isEmpty(), warnings().join(QStringLiteral(" | ")).left(600));
    warnings().clear();
    // The order stays the service's: paying until its page is used or it expires.
    const Fetched order = fetch(QUrl(checkout->payurl));
    check(prefix + QStringLiteral("/order-still-paying"), paragraph(order.body, QStringLiteral("state")) == QLatin1String("paying"),
          QStringLiteral("HTTP %1, state \"%2\"").arg(order.status).arg(paragraph(order.body, QStringLiteral("state"))));
}

void Walk::flowUpdate()
{
    const QString prefix = QStringLiteral("flow:update/") + m_options.look + QStringLiteral("/en");
    m_where = prefix;
    // The home page's start-up check prompts for the offered version.
    QQuickItem* prompt = waitForSeen(QStringLiteral("messageDialog"), 30s);
    checkStep(prefix, QStringLiteral("prompt"));
    const QString promptText = textsUnder(prompt).join(QLatin1Char(' ')).simplified();
    QQuickItem* accept = prompt ? findSeen(m_window, QStringLiteral("popup_dismiss_button")) : nullptr;
    check(prefix + QStringLiteral("/prompt"), prompt && accept && promptText.contains(m_options.offeredUpdate),
          QStringLiteral("\"%1\"").arg(promptText));
    if (!accept)
        return;
    tap(accept);
    QQuickItem* popup = waitForSeen(QStringLiteral("updatePopupDialog"), 10s);
    QObject* dialogState = pageStateOf(popup);
    QObject* state = dialogState ? dialogState->property("popup").value<QObject*>() : nullptr;
    const auto percent = [this] { return textOf(findSeen(m_window, QStringLiteral("updateProgressText"))); };
    if (popup)
        checkStep(prefix, QStringLiteral("popup"));
    const bool full = state && waitFor([&] { return percent() == QLatin1String("100%"); }, 60s);
    check(prefix + QStringLiteral("/downloaded"), full, QStringLiteral("the ring shows \"%1\"").arg(percent()));
    if (!state)
        return;
    const bool ended = waitFor([state] { return state->property("finished").toBool(); }, 45s);
    checkStep(prefix, QStringLiteral("popup-after"));
    check(prefix + QStringLiteral("/installed"), ended && state->property("installed").toBool(),
          QStringLiteral("\"%1\" (%2)").arg(state->property("errorText").toString(), state->property("errorKey").toString()));

    // The helper's record of the hand-over: the package the client downloaded, byte for
    // byte the one the service offers.
    QFile helperState(m_options.helperState);
    QString handed;
    if (helperState.open(QIODevice::ReadOnly)) {
        const QJsonArray installers =
            QJsonDocument::fromJson(helperState.readAll()).object().value(QStringLiteral("installers")).toArray();
        if (!installers.isEmpty())
            handed = installers.last().toObject().value(QStringLiteral("path")).toString();
    }
    QFile package(handed);
    const QByteArray bytes = !handed.isEmpty() && package.open(QIODevice::ReadOnly) ? package.readAll() : QByteArray();
    const Fetched offered = fetch(QUrl(dialogState->property("link").toString()));
    check(prefix + QStringLiteral("/handed-over"), !bytes.isEmpty() && bytes == offered.body,
          QStringLiteral("the helper was handed \"%1\" (%2 bytes); the offered package has %3 bytes (HTTP %4)")
              .arg(handed)
              .arg(bytes.size())
              .arg(offered.body.size())
              .arg(offered.status));

    // After: the installed line and the dismiss button, nothing else to press; it closes,
    // and an update that is not forced does not ask again.
    const QString line = textOf(findSeen(m_window, QStringLiteral("updateErrorText")));
    QQuickItem* dismiss = findSeen(m_window, QStringLiteral("updateDismissButton"));
    const QStringList shown = textsUnder(popup);
    check(prefix + QStringLiteral("/popup-after"), dismiss && !line.isEmpty() && shown.contains(QStringLiteral("100%")),
          QStringLiteral("\"%1\"").arg(shown.join(QStringLiteral("\" \""))));
    tap(dismiss);
    settle();
    spinFor(1s);
    const bool closed = !findSeen(m_window, QStringLiteral("updatePopupDialog")) && !findSeen(m_window, QStringLiteral("messageDialog"));
    check(prefix + QStringLiteral("/closed"), closed, closed ? QString() : QStringLiteral("the popup or a prompt still shows"));
    // Declined or installed, the offer is not made again while the app runs: another page
    // and back home bring no prompt.
    openRoute(QStringLiteral("accountMenu"));
    settle();
    openRoute(QString());
    settle();
    spinFor(1s);
    const bool again = updatePromptShows();
    check(prefix + QStringLiteral("/not-again"), !again, again ? QStringLiteral("the prompt shows again") : QString());
    declineUpdatePrompt();
}

bool Walk::isNamedFlow(const QString& name)
{
    static const QStringList names{QStringLiteral("update"), QStringLiteral("purchase"), QStringLiteral("signout-pending")};
    return names.contains(name);
}

void Walk::runNamedFlows()
{
    for (const QString& flow : m_options.namedFlows) {
        if (!isNamedFlow(flow))
            check(QStringLiteral("flow:") + flow + QLatin1Char('/') + m_options.look + QStringLiteral("/en/known"), false,
                  QStringLiteral("no such flow"));
        else if (flow == QLatin1String("update"))
            flowUpdate();
        else if (flow == QLatin1String("purchase"))
            flowPurchase();
        else
            flowSignOutPending();
    }
}

} // namespace velmor::walk

