// The account's flows of the walk, by taps and typed text as a user goes through them: the
// routing mode and a split rule, signing up by e-mail with the code the stand-in service
// "sent", redeeming a gift code, and the daily check-in. Each step is a check of the
// report; a failing step names what the screen showed. They run in a walk of their own
// against a stand-in service of their own (walk.sh), so the accounts they change are no
// other walk's.
#include "tests/walk/walk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>

namespace velmor::walk {

namespace {

// The new account of the sign-up, and the gift code the stand-in's fixture holds for
// another account (its plan is the gift).
constexpr const char* kSignUpEmail = "walker@example.com";
constexpr const char* kSignUpPassword = "Walk-pass-1";
constexpr const char* kGiftCode = "GC5003GIFT";
constexpr const char* kGiftPlan = "VIP monthly";
constexpr const char* kRuleDomain = "walk-rule.example";

QQuickItem* firstUnder(QQuickItem* item, const std::function<bool(QQuickItem*)>& wanted)
{
    if (!item)
        return nullptr;
    std::vector<QQuickItem*> found;
    collect(item, wanted, &found);
    return found.empty() ? nullptr : found.front();
}

QQuickItem* namedUnder(QQuickItem* item, const QString& objectName)
{
    return firstUnder(item, [&](QQuickItem* child) { return child->objectName() == objectName; });
}

// The text input of a field: the item itself when it is one, else the first one under it.
QQuickItem* inputOf(QQuickItem* field)
{
    return firstUnder(field, [](QQuickItem* item) { return item->inherits("QQuickTextInput"); });
}

// The client's configuration file names the stand-in service's address and its root
// certificate; the walk reads the outbox there as a person would read the mail.
struct ServiceAddress {
    QString url;
    QByteArray certificate;
};

std::optional<ServiceAddress> serviceAddress()
{
    QFile file(qEnvironmentVariable("VELMOR_CONFIG"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject hosts = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("hosts")).toObject();
    const QJsonArray urls = hosts.value(QStringLiteral("built_in")).toArray();
    if (urls.isEmpty())
        return std::nullopt;
    return ServiceAddress{urls.first().toString(), hosts.value(QStringLiteral("extra_root_certificate")).toString().toUtf8()};
}

// The last code the stand-in's outbox holds for `contact`, or the empty text.
QString outboxCode(const QString& contact, QString* problem)
{
    const std::optional<ServiceAddress> address = serviceAddress();
    if (!address) {
        *problem = QStringLiteral("no service address in the client's configuration");
        return QString();
    }
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(address->url + QStringLiteral("/standin/outbox")));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromData(address->certificate, QSsl::Pem));
    request.setSslConfiguration(tls);
    QPointer<QNetworkReply> reply = network.get(request);
    if (!waitFor([&] { return !reply || reply->isFinished(); }, 10s) || !reply) {
        *problem = QStringLiteral("the outbox did not answer");
        return QString();
    }
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    QString code;
    for (const QJsonValue entry : QJsonDocument::fromJson(body).object().value(QStringLiteral("codes")).toArray()) {
        const QJsonObject sent = entry.toObject();
        if (sent.value(QStringLiteral("contact")).toString().compare(contact, Qt::CaseInsensitive) == 0)
            code = sent.value(QStringLiteral("code")).toString();
    }
    if (code.isEmpty())
        *problem = QStringLiteral("the outbox holds no code for %1: %2").arg(contact, QString::fromUtf8(body.left(300)));
    return code;
}

// The client's saved preferences, as its preference store wrote them.
QJsonObject savedPreferences()
{
    QFile file(QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("Velmor/VelmorVPN/preferences.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

QString Walk::screenShows()
{
    const Scan scan = scanWindow(m_window, m_tables, QStringLiteral("flow"));
    QStringList texts = scan.texts;
    if (texts.size() > 14)
        texts = texts.mid(texts.size() - 14);
    return QStringLiteral("the screen shows %1: %2").arg(currentView(m_window), texts.join(QStringLiteral(" | ")));
}

bool Walk::typeInto(QQuickItem* field, const QString& text)
{
    // The tap may take the page away (a redirect, a dialog's page): the field is held weakly.
    QPointer<QQuickItem> input = inputOf(field);
    if (!input || !tap(input))
        return false;
    settle();
    if (!input)
        return false;
    if (!input->hasActiveFocus())
        input->forceActiveFocus();
    QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(m_window, Qt::Key_Backspace);
    startFrameCount();
    // Key by key, as QTest::keyClicks types into a widget (it takes no window).
    for (const QChar character : text)
        QTest::keyClick(m_window, character.toLatin1());
    settle();
    return input && input->property("text").toString() == text;
}

bool Walk::tapNamed(const QString& objectName)
{
    QQuickItem* item = findSeen(m_window, objectName);
    const bool tapped = tap(item);
    if (tapped)
        settle();
    return tapped;
}

QStringList Walk::shownTexts()
{
    return scanWindow(m_window, m_tables, QStringLiteral("flow")).texts;
}

bool Walk::reached(const QString& id, const QString& objectName)
{
    const bool shown = waitFor([&] { return findSeen(m_window, objectName) != nullptr; }, 15s);
    settle();
    check(id, shown, shown ? QString() : QStringLiteral("no %1; %2").arg(objectName, screenShows()));
    return shown;
}

QString Walk::dialogTitleWhenAnswered()
{
    QString title;
    waitFor(
        [&] {
            QQuickItem* shown = findSeen(m_window, QStringLiteral("dialogTitle"));
            title = shown ? shown->property("text").toString() : QString();
            return !title.isEmpty();
        },
        15s);
    settle();
    return title;
}

QString Walk::englishText(const QString& key) const
{
    for (const QString& path : m_options.keyTables) {
        QFile file(path);
        if (QFileInfo(path).fileName() != QLatin1String("en.json") || !file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QJsonDocument::fromJson(file.readAll()).object().value(key).toString();
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

void Walk::closeDialogs()
{
    for (int attempt = 0; attempt < 4 && findSeen(m_window, QStringLiteral("dialogRoute")); ++attempt) {
        QQuickItem* button = nullptr;
        for (const char* name : {"dialog_close_button", "message_dialog_button", "confirm_cancel_button"}) {
            if (!button)
                button = findSeen(m_window, QString::fromLatin1(name));
        }
        if (button) {
            tap(button);
        } else {
            startFrameCount();
            QTest::keyClick(m_window, Qt::Key_Escape);
        }
        settle();
    }
}

void Walk::flowsAccount()
{
    flowRouting();
    flowSignUp();
    flowRedeem();
    flowCheckIn();
}

// The routing mode page: another mode chosen by a tap, a split rule typed and added; the
// page opened again shows what was chosen, and the saved preferences hold the same.
void Walk::flowRouting()
{
    const QString prefix = QStringLiteral("flow:routing/") + m_options.look + QStringLiteral("/en/");
    m_where = prefix.chopped(1);
    openRoute(QStringLiteral("routingMode"));
    settle();
    const auto rows = [this] {
        std::vector<QQuickItem*> found;
        collect(m_window->contentItem(),
                [](QQuickItem* item) { return item->objectName().startsWith(QLatin1String("routing_mode_row_")) && seen(item); },
                &found);
        return found;
    };
    // The mode whose radio shows its dot.
    const auto selectedMode = [&rows] {
        for (QQuickItem* row : rows()) {
            QQuickItem* radio = namedUnder(row, QStringLiteral("routing_mode_radio"));
            const QList<QQuickItem*> dots = radio ? radio->childItems() : QList<QQuickItem*>();
            if (!dots.isEmpty() && dots.front()->isVisible())
                return row->objectName().mid(int(qstrlen("routing_mode_row_")));
        }
        return QString();
    };
    const QString before = selectedMode();
    // A split mode that filters by domain, other than the one chosen.
    QString wanted;
    for (QQuickItem* row : rows()) {
        const QString mode = row->objectName().mid(int(qstrlen("routing_mode_row_")));
        if (mode != before && mode.contains(QLatin1String("domain")) && wanted.isEmpty())
            wanted = mode;
    }
    QStringList shown;
    for (QQuickItem* row : rows())
        shown << row->objectName().mid(int(qstrlen("routing_mode_row_")));
    check(prefix + QStringLiteral("rows"), !wanted.isEmpty(),
          QStringLiteral("modes listed: %1, chosen: %2").arg(shown.join(QLatin1Char(',')), before));
    if (wanted.isEmpty())
        return;
    tap(namedUnder(findSeen(m_window, QStringLiteral("routing_mode_row_") + wanted), QStringLiteral("routing_mode_row_tap")));
    checkStep(prefix, QStringLiteral("mode-notice"));
    // The mode-change notice: confirmed.
    closeDialogs();
    check(prefix + QStringLiteral("mode-chosen"), selectedMode() == wanted,
          QStringLiteral("tapped %1, the radio shows %2; %3").arg(wanted, selectedMode(), screenShows()));

    QQuickItem* input = findSeen(m_window, QStringLiteral("split_rule_input"));
    const bool typed = input && typeInto(input, QString::fromLatin1(kRuleDomain));
    check(prefix + QStringLiteral("rule-typed"), typed, typed ? QString() : screenShows());
    if (typed) {
        tapNamed(QStringLiteral("split_rule_add"));
        checkStep(prefix, QStringLiteral("rule-added"));
    }
    const auto ruleShown = [this] {
        std::vector<QQuickItem*> titles;
        collect(m_window->contentItem(),
                [](QQuickItem* item) { return item->objectName() == QLatin1String("split_rule_title") && seen(item); }, &titles);
        for (QQuickItem* title : titles) {
            if (title->property("text").toString() == QLatin1String(kRuleDomain))
                return true;
        }
        return false;
    };
    check(prefix + QStringLiteral("rule-added"), typed && ruleShown(), screenShows());

    // Saved as shown: the page opened afresh, and the preference store's file.
    openRoute(QString());
    settle();
    openRoute(QStringLiteral("routingMode"));
    settle();
    check(prefix + QStringLiteral("reopened"), selectedMode() == wanted && ruleShown(),
          QStringLiteral("after reopening the radio shows %1 (chosen %2), the rule %3 shows: %4")
              .arg(selectedMode(), wanted, QString::fromLatin1(kRuleDomain))
              .arg(ruleShown() ? QStringLiteral("yes") : QStringLiteral("no")));
    QString savedDetail;
    const bool saved = waitFor(
        [&] {
            const QJsonObject preferences = savedPreferences();
            const QString rules = preferences.value(QStringLiteral("splitRouteRules")).toString();
            const QJsonObject byMode = QJsonDocument::fromJson(rules.toUtf8()).object();
            const QJsonArray list = byMode.value(wanted).toArray();
            const bool ruleSaved = !list.isEmpty()
                && list.first().toObject().value(QStringLiteral("name")).toString() == QLatin1String(kRuleDomain);
            const bool global = preferences.value(QStringLiteral("globalMode")).toBool(true);
            const QString filter = preferences.value(QStringLiteral("splitModeFilter")).toString();
            QStringList names;
            for (const QJsonValue rule : list)
                names << rule.toObject().value(QStringLiteral("name")).toString();
            savedDetail = QStringLiteral("globalMode=%1 splitModeFilter=%2 rules of %3: %4")
                              .arg(global ? QStringLiteral("true") : QStringLiteral("false"), filter, wanted,
                                   names.join(QLatin1Char(',')));
            return ruleSaved && !global && !filter.isEmpty() && wanted.endsWith(filter);
        },
        5s);
    check(prefix + QStringLiteral("saved"), saved, savedDetail);
}

// Sign-up by e-mail: signed out through the account menu, the address typed on the sign-up
// page, the code the stand-in sent typed with a password, and the new account signed in.
void Walk::flowSignUp()
{
    const QString prefix = QStringLiteral("flow:signup/") + m_options.look + QStringLiteral("/en/");
    m_where = prefix.chopped(1);
    const QString email = QString::fromLatin1(kSignUpEmail);
    // The account menu's entry, tapped as the page walk taps it (its page checked too).
    walkMenus(QStringLiteral("en"), [](const QString& entry) { return entry == QLatin1String("menu_logout"); });
    m_where = prefix.chopped(1);
    // Signed out, the login page stays up instead of leading to the account page.
    openRoute(QStringLiteral("login"));
    if (!reached(prefix + QStringLiteral("signed-out"), QStringLiteral("loginPage")))
        return;
    checkStep(prefix, QStringLiteral("login"));
    tapNamed(QStringLiteral("register_button"));
    if (!reached(prefix + QStringLiteral("sign-up-page"), QStringLiteral("codeRequestPage")))
        return;
    checkStep(prefix, QStringLiteral("code-request"));
    // Another way of signing up first: the e-mail's button leads to the address.
    if (!findSeen(m_window, QStringLiteral("email_field")))
        tapNamed(QStringLiteral("email_register_button"));
    const bool typed = typeInto(findSeen(m_window, QStringLiteral("email_field")), email);
    check(prefix + QStringLiteral("email-typed"), typed, typed ? QString() : screenShows());
    if (!typed)
        return;
    tapNamed(QStringLiteral("verification_submit_button"));
    // The notice that the code went out, confirmed; then the page that takes it.
    const QString sentTitle = dialogTitleWhenAnswered();
    const QString sentShown = screenShows();
    checkStep(prefix, QStringLiteral("code-sent-dialog"));
    closeDialogs();
    check(prefix + QStringLiteral("code-sent-notice"), sentTitle == englishText(QStringLiteral("code_send_success")), sentShown);
    if (!reached(prefix + QStringLiteral("code-asked"), QStringLiteral("completionPage")))
        return;
    checkStep(prefix, QStringLiteral("completion"));

    QString problem;
    const QString code = outboxCode(email, &problem);
    check(prefix + QStringLiteral("code-sent"), !code.isEmpty(), problem);
    if (code.isEmpty())
        return;
    QQuickItem* page = findSeen(m_window, QStringLiteral("completionPage"));
    const bool filled = typeInto(namedUnder(page, QStringLiteral("verification_code_field")), code)
        && typeInto(namedUnder(page, QStringLiteral("passwordFieldView")), QString::fromLatin1(kSignUpPassword));
    check(prefix + QStringLiteral("code-typed"), filled, filled ? QString() : screenShows());
    if (!filled)
        return;
    tapNamed(QStringLiteral("register_submit_button"));
    waitFor([this] { return !findSeen(m_window, QStringLiteral("completionPage")); }, 15s);
    settle();
    closeDialogs();
    // Signed in as the new account: the account page names its address.
    openRoute(QStringLiteral("account"));
    const bool signedIn = waitFor([&] { return shownTexts().join(QLatin1Char('\n')).contains(email); }, 10s);
    settle();
    check(prefix + QStringLiteral("signed-in"), signedIn, signedIn ? QString() : screenShows());
    checkStep(prefix, QStringLiteral("account"));
}

// A gift code typed on the redeem view; the success dialog, and the plan it gave in the
// account's plans.
void Walk::flowRedeem()
{
    const QString prefix = QStringLiteral("flow:redeem/") + m_options.look + QStringLiteral("/en/");
    m_where = prefix.chopped(1);
    const auto planShown = [this] { return shownTexts().contains(QString::fromLatin1(kGiftPlan)); };
    openRoute(QStringLiteral("myPlans"));
    settle();
    const bool planBefore = planShown();
    openRoute(QStringLiteral("redeem"));
    settle();
    const bool typed = typeInto(findSeen(m_window, QStringLiteral("redeemCodeField")), QString::fromLatin1(kGiftCode));
    checkStep(prefix, QStringLiteral("redeem"));
    check(prefix + QStringLiteral("code-typed"), typed, typed ? QString() : screenShows());
    if (!typed)
        return;
    tapNamed(QStringLiteral("redeemButton"));
    const QString title = dialogTitleWhenAnswered();
    const QString success = englishText(QStringLiteral("redeem_success"));
    check(prefix + QStringLiteral("redeemed"), !title.isEmpty() && title == success,
          QStringLiteral("the dialog's title is \"%1\" (success: \"%2\"); %3").arg(title, success, screenShows()));
    checkStep(prefix, QStringLiteral("redeemed-dialog"));
    closeDialogs();
    openRoute(QStringLiteral("myPlans"));
    const bool planAfter = waitFor(planShown, 10s);
    settle();
    check(prefix + QStringLiteral("plan-shown"), planAfter && !planBefore,
          QStringLiteral("\"%1\" in the plans before: %2, after: %3; %4")
              .arg(QString::fromLatin1(kGiftPlan), planBefore ? QStringLiteral("yes") : QStringLiteral("no"),
                   planAfter ? QStringLiteral("yes") : QStringLiteral("no"), screenShows()));
}

// The check-in card of the home page: tapped, the success dialog closed, the ad it showed
// closed, and the card's count of check-ins one more than before.
void Walk::flowCheckIn()
{
    const QString prefix = QStringLiteral("flow:checkin/") + m_options.look + QStringLiteral("/en/");
    m_where = prefix.chopped(1);
    openRoute(QString());
    settle();
    const auto status = [this] {
        QQuickItem* line = findSeen(m_window, QStringLiteral("checkInStatus"));
        return line ? line->property("text").toString() : QString();
    };
    QQuickItem* card = findSeen(m_window, QStringLiteral("checkInCard"));
    check(prefix + QStringLiteral("card"), card != nullptr, card ? status() : screenShows());
    if (!card)
        return;
    const QString before = status();
    tap(card);
    settle();
    const QString title = dialogTitleWhenAnswered();
    const QString success = englishText(QStringLiteral("checkin_success_title"));
    const QString shown = screenShows();
    check(prefix + QStringLiteral("checked-in"), !title.isEmpty() && title == success,
          QStringLiteral("the dialog's title is \"%1\" (success: \"%2\"); %3").arg(title, success, shown));
    checkStep(prefix, QStringLiteral("checked-in-dialog"));
    closeDialogs();
    // The check-in's ad over the home page: closed by its close control once its countdown
    // lets it.
    if (waitFor([this] { return findSeen(m_window, QStringLiteral("adCloseArea")) != nullptr; }, 8s))
        closeOverlays(m_where);
    // The card's line reads "<count>/<limit> ...": the count one more than before (an empty
    // line before the first check-in counts none).
    const auto countOf = [](const QString& line) {
        static const QRegularExpression leading(QStringLiteral("^\\s*(\\d+)\\s*/"));
        const QRegularExpressionMatch match = leading.match(line);
        return match.hasMatch() ? match.captured(1).toInt() : (line.isEmpty() ? 0 : -1);
    };
    const int counted = countOf(before);
    const bool added = counted >= 0 && waitFor([&] { return countOf(status()) == counted + 1; }, 5s);
    check(prefix + QStringLiteral("count-shown"), added,
          QStringLiteral("the card's line was \"%1\" before the tap and is \"%2\" after; the dialog said: %3").arg(before, status(), shown));
}

} // namespace velmor::walk
