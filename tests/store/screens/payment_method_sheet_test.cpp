// The payment-method chooser: what it offers from the configuration, what it answers, and
// its view offscreen.
#include "app/foundation/async/spawn.h"
#include "app/shell/router/shell_seams.h"
#include "app/store/screens/payment_method_sheet.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/page_view.h"

#include <QQmlProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace velmor::app::testing {
namespace {

using Answer = std::optional<std::optional<QString>>;

// Waits for the chooser and writes what it returned through the pointer, so the outer optional
// stays empty for as long as the chooser is open. Once it has ended, the outer one is set and the
// inner one tells a chosen method from a close without one. The pointer is written to only on
// completion, so its target must live until then.
QCoro::Task<void> keepAnswer(QCoro::Task<std::optional<QString>> shown, Answer* answer)
{
    std::optional<QString> method = co_await std::move(shown);
    *answer = std::move(method);
}

// Opens the chooser over the store page with its configuration and texts taken from two maps. The
// lambdas look the maps up at each call, so a test can change an entry between two openings and
// the next chooser sees it.
class PaymentMethodSheet : public AppRouterTest {
protected:
    PaymentMethodSheet()
    {
        // The route comes first: open() shows the chooser over the page's context, so a page has
        // to be up by then.
        openGate();
        router().go(QStringLiteral("/store"));
        settle();
        // A key without an entry answers the caller's fallback, or else the key itself. That is
        // why tests that set no description expect the bare key as the text shown.
        shellSeams().translate = [this](const QString& key, const std::optional<QString>& fallback) {
            const auto it = m_texts.find(key);
            return it != m_texts.end() ? it->second : fallback.value_or(key);
        };
        // Only these four have a label from the start. A method outside the list, such as
        // "brokenpay", counts as one the app has no text for.
        for (const char* method : {"usdt", "creditcard", "appstore", "wechat"})
            m_texts[paymentMethodLabelKey(QString::fromLatin1(method))] = QStringLiteral("Pay by ") + QString::fromLatin1(method);
    }

    [[nodiscard]] PaymentMethodSheetOptions options() const
    {
        PaymentMethodSheetOptions options;
        options.configValue = [this](const QString& key) -> std::optional<QString> {
            const auto it = m_config.find(key);
            // A missing key answers no value at all, which differs from a key set to an empty
            // string.
            return it == m_config.end() ? std::nullopt : std::optional<QString>(it->second);
        };
        options.isTablet = [] { return false; };
        return options;
    }

    // Opens the chooser over the page; the answer lands in m_answer.
    PaymentMethodSheetState* open()
    {
        // The task is started without waiting for it, since it ends only when the chooser does.
        // settle() then lets the dialog come up so that its state can be found.
        spawn(keepAnswer(showPaymentMethodSheet(pageContext(), options()), &m_answer));
        settle();
        return topDialogState<PaymentMethodSheetState>();
    }

    std::map<QString, QString> m_config;
    std::map<QString, QString> m_texts;
    // Empty while the chooser is open; set with an empty inner value when it was closed without a
    // method. Reset it before opening a second chooser whose answer is checked, or the old answer
    // passes for the new one.
    Answer m_answer;
};

TEST_F(PaymentMethodSheet, NothingOfferedShowsTheEmptyTextAndNoPayButton)
{
    // With m_config empty, both the offered and the recommended list come back as no value.
    PaymentMethodSheetState* sheet = open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->methods().isEmpty());
    EXPECT_EQ(sheet->selectedMethod(), QString());
    EXPECT_EQ(sheet->description(), QStringLiteral("payment_method_empty"));
    EXPECT_FALSE(sheet->hasPayButton());
    EXPECT_FALSE(sheet->descriptionAtStart());
    {
        // The view lives only in this block, so it is gone before settle() runs what the click on
        // close has set off.
        PageView view("PaymentMethodSheet", sheet);
        EXPECT_EQ(view.text(QStringLiteral("paymentMethodDescription")), QStringLiteral("payment_method_empty"));
        EXPECT_FALSE(view.shown(QStringLiteral("paymentMethodPayButton")));
        EXPECT_EQ(view.item(QStringLiteral("paymentMethodTile_usdt")), nullptr);
        view.click(view.item(QStringLiteral("paymentMethodClose")));
    }
    settle();
    ASSERT_TRUE(m_answer.has_value());
    EXPECT_FALSE(m_answer->has_value()) << "closed without a result";
    EXPECT_EQ(dialogCount(), 0);
}

TEST_F(PaymentMethodSheet, PaddedMethodsAreOfferedInOrderAndTheFirstIsSelected)
{
    // Names are trimmed and lower-cased, so "  USDT |CreditCard  " becomes usdt and creditcard, in
    // that order. The recommended list gets the same treatment: "creditcard " matches the second
    // method, while alipay matches none.
    m_config[QStringLiteral("payment_methods")] = QStringLiteral("  USDT |CreditCard  ");
    m_config[QStringLiteral("rec_payment_methods")] = QStringLiteral("creditcard | alipay");
    PaymentMethodSheetState* sheet = open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->methods(), (QStringList{QStringLiteral("usdt"), QStringLiteral("creditcard")}));
    EXPECT_EQ(sheet->selectedMethod(), QStringLiteral("usdt"));
    EXPECT_EQ(sheet->focusNodeCount(), 2);
    EXPECT_EQ(sheet->description(), QStringLiteral("payment_method_desc"));
    EXPECT_TRUE(sheet->hasPayButton());

    const QVariantList tiles = sheet->tiles();
    ASSERT_EQ(tiles.size(), 2) << "a recommended method that is not offered is never shown";
    const QVariantMap first = tiles[0].toMap();
    const QVariantMap second = tiles[1].toMap();
    EXPECT_EQ(first[QStringLiteral("label")], QStringLiteral("Pay by usdt"));
    EXPECT_FALSE(first[QStringLiteral("recommended")].toBool());
    EXPECT_TRUE(second[QStringLiteral("recommended")].toBool());
    // The picture's name need not be the method's: creditcard uses card.png, while usdt uses
    // usdt.png. The tile holds a qrc URL, whereas paymentMethodImagePath() answers the bare path.
    EXPECT_EQ(second[QStringLiteral("image")].toUrl(), QUrl(QStringLiteral("qrc:/assets/images/themes/zorvane/card.png")));
    EXPECT_EQ(paymentMethodImagePath(QStringLiteral("usdt")), QStringLiteral("assets/images/themes/zorvane/usdt.png"));

    sheet->pay();
    settle();
    ASSERT_TRUE(m_answer.has_value());
    EXPECT_EQ(*m_answer, QStringLiteral("usdt")) << "pay without a tap answers the first method";
}

// The service's list as it may come: empty pieces, repeats and names the app has no text
// for. Each method is offered once, and only with its own label.
TEST_F(PaymentMethodSheet, EmptyRepeatedAndUnknownMethodsAreNotOffered)
{
    // In "wechat|usdt|WeChat" the third name equals the first once lower-cased, so it is dropped
    // and wechat keeps its first place. "brokenpay" alone leaves nothing, the same result as a
    // list of separators.
    const struct {
        const char* configured;
        QStringList offered;
    } cases[] = {
        {"usdt||wechat", {"usdt", "wechat"}},
        {"|usdt| |", {"usdt"}},
        {"wechat|usdt|WeChat", {"wechat", "usdt"}},
        {"brokenpay|usdt", {"usdt"}},
        {"brokenpay", {}},
        {"||", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured);
        m_config[QStringLiteral("payment_methods")] = QString::fromLatin1(c.configured);
        m_answer.reset();
        PaymentMethodSheetState* sheet = open();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->methods(), c.offered);
        QStringList labels;
        for (const QVariant& tile : sheet->tiles())
            labels << tile.toMap().value(QStringLiteral("label")).toString();
        EXPECT_EQ(labels.size(), c.offered.size());
        for (const QString& label : labels)
            EXPECT_TRUE(label.startsWith(QStringLiteral("Pay by "))) << label.toStdString();
        EXPECT_EQ(sheet->hasPayButton(), !c.offered.isEmpty());
        // Ends this round's chooser, so that the next one does not open on top of it.
        sheet->close();
        settle();
    }
    // Splitting alone does not look at labels: neither a nor b has a text, yet both come back. The
    // pieces "a", "", "b", "a" and "" shrink to a and b.
    EXPECT_EQ(paymentMethodNames(QStringLiteral(" A||b|a|")), (QStringList{"a", "b"}));
}

// Every method's name shows whole on its tile, in both languages.
TEST_F(PaymentMethodSheet, EveryLabelFitsItsTileInBothLanguages)
{
    // Both tables have the same six keys, so the second round overwrites each label of the first,
    // and the first round replaces the "Pay by" texts of the constructor.
    const std::map<QString, QString> tables[] = {
        {{"usdt", "USDT"}, {"creditcard", "Credit card"}, {"appstore", "App Store"}, {"googleplay", "Google Play"},
         {"free", "Free"}, {"wechat", "WeChat Pay"}},
        {{"usdt", "USDT"}, {"creditcard", "信用卡"}, {"appstore", "App Store"}, {"googleplay", "Google Play"},
         {"free", "免费"}, {"wechat", "微信支付"}},
    };
    m_config[QStringLiteral("payment_methods")] = QStringLiteral("usdt|creditcard|appstore|googleplay|free|wechat");
    m_config[QStringLiteral("rec_payment_methods")] = QStringLiteral("wechat");
    for (const auto& table : tables) {
        for (const auto& [method, label] : table)
            m_texts[paymentMethodLabelKey(method)] = label;
        PaymentMethodSheetState* sheet = open();
        ASSERT_NE(sheet, nullptr);
        {
            PageView view("PaymentMethodSheet", sheet);
            view.layOut();
            int labels = 0;
            // Walks the whole tree of visual items, because the labels share one object name and a
            // search by name would not visit them all. Text is known to be cut only once it has a
            // width, hence the layout beforehand.
            const std::function<void(QQuickItem*)> check = [&](QQuickItem* item) {
                if (item->objectName() == QLatin1String("paymentMethodLabel")) {
                    ++labels;
                    EXPECT_FALSE(item->property("truncated").toBool()) << item->property("text").toString().toStdString();
                }
                for (QQuickItem* child : item->childItems())
                    check(child);
            };
            check(view.window()->contentItem());
            // Six labels for six methods: without this count, the walk would also pass if it found
            // no label.
            EXPECT_EQ(labels, 6);
        }
        sheet->close();
        settle();
    }
}

TEST_F(PaymentMethodSheet, ATapSelectsAndPayAnswersTheSelection)
{
    m_config[QStringLiteral("payment_methods")] = QStringLiteral("usdt|creditcard");
    m_config[QStringLiteral("rec_payment_methods")] = QStringLiteral("creditcard");
    PaymentMethodSheetState* sheet = open();
    ASSERT_NE(sheet, nullptr);
    {
        PageView view("PaymentMethodSheet", sheet);
        view.layOut();
        ASSERT_TRUE(view.shown(QStringLiteral("paymentMethodPayButton")));
        QQuickItem* card = view.item(QStringLiteral("paymentMethodTile_creditcard"));
        ASSERT_NE(card, nullptr);
        // Each tile has its own badge under the same name, so the search is limited to one tile.
        // On the usdt tile the badge exists but is hidden.
        EXPECT_TRUE(view.item(QStringLiteral("paymentMethodRecommended"), card)->isVisible());
        EXPECT_FALSE(view.item(QStringLiteral("paymentMethodRecommended"),
                               view.item(QStringLiteral("paymentMethodTile_usdt")))->isVisible());
        view.click(card);
        EXPECT_EQ(sheet->selectedMethod(), QStringLiteral("creditcard"));
        EXPECT_TRUE(card->property("selected").toBool()) << "the selection is framed";
        // A dotted name is a grouped property, which QQmlProperty resolves and QObject::property()
        // does not.
        EXPECT_EQ(QQmlProperty::read(card, QStringLiteral("border.width")).toReal(), 2.0);
        EXPECT_FALSE(view.item(QStringLiteral("paymentMethodTile_usdt"))->property("selected").toBool());
        view.click(view.item(QStringLiteral("paymentMethodPayButton")));
    }
    settle();
    ASSERT_TRUE(m_answer.has_value());
    EXPECT_EQ(*m_answer, QStringLiteral("creditcard"));
}

TEST_F(PaymentMethodSheet, CloseAndDismissAnswerNothing)
{
    m_config[QStringLiteral("payment_methods")] = QStringLiteral("usdt");
    PaymentMethodSheetState* sheet = open();
    ASSERT_NE(sheet, nullptr);
    // A method is selected on purpose: closing must answer nothing even then.
    sheet->select(QStringLiteral("usdt"));
    sheet->close();
    settle();
    ASSERT_TRUE(m_answer.has_value());
    EXPECT_FALSE(m_answer->has_value());

    m_answer.reset();
    ASSERT_NE(open(), nullptr);
    // This goes through the router by the dialog's id instead of the sheet's own close(), and must
    // end in the same empty answer.
    ASSERT_TRUE(root().dismissDialog(topDialog()->id()));
    settle();
    ASSERT_TRUE(m_answer.has_value());
    EXPECT_FALSE(m_answer->has_value());
}

TEST_F(PaymentMethodSheet, OnlyOfferedMethodsCanBeSelected)
{
    m_config[QStringLiteral("payment_methods")] = QStringLiteral("usdt|creditcard");
    PaymentMethodSheetState* sheet = open();
    ASSERT_NE(sheet, nullptr);
    // The spy is attached after opening, so the initial selection of usdt is not counted.
    // Selecting alipay is ignored as not offered, and selecting usdt again changes nothing; only
    // creditcard emits.
    QSignalSpy changes(sheet, &PaymentMethodSheetState::selectedMethodChanged);
    sheet->select(QStringLiteral("alipay"));
    sheet->select(QStringLiteral("usdt"));
    EXPECT_EQ(changes.count(), 0);
    sheet->select(QStringLiteral("creditcard"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(sheet->selectedMethod(), QStringLiteral("creditcard"));
}

TEST_F(PaymentMethodSheet, LeavingThePayButtonFocusesTheLastTile)
{
    m_config[QStringLiteral("payment_methods")] = QStringLiteral("usdt|creditcard|appstore");
    PaymentMethodSheetState* sheet = open();
    ASSERT_NE(sheet, nullptr);
    QSignalSpy requests(sheet, &PaymentMethodSheetState::tileFocusRequested);
    PageView view("PaymentMethodSheet", sheet);
    view.layOut();
    QQuickItem* pay = view.item(QStringLiteral("paymentMethodPayButton"));
    ASSERT_NE(pay, nullptr);
    // The events are processed between the two focus changes, so the button really holds the focus
    // before it loses it.
    pay->forceActiveFocus();
    processPendingEvents();
    view.item(QStringLiteral("paymentMethodTile_usdt"))->forceActiveFocus();
    processPendingEvents();
    ASSERT_EQ(requests.count(), 1);
    // Focus was sent to the first tile, but the request names index 2, the last of three, and
    // appstore ends up with the focus. The single request shows that this redirection does not set
    // off another.
    EXPECT_EQ(requests.front().front().toInt(), 2);
    EXPECT_TRUE(view.item(QStringLiteral("paymentMethodTile_appstore"))->hasActiveFocus());
}

TEST_F(PaymentMethodSheet, ANumberedDescriptionIsAlignedToTheStart)
{
    m_config[QStringLiteral("payment_methods")] = QStringLiteral("usdt");
    m_texts[QStringLiteral("payment_method_desc")] = QStringLiteral("How to pay:\n1. Pick\n2. Pay");
    PaymentMethodSheetState* sheet = open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->descriptionAtStart());
    sheet->close();
    settle();

    // One numbered line is not enough: with "1." and "2." the text is aligned to the start, with
    // "1." alone it is not, although it still has two lines. The chooser is opened anew to take up
    // the changed text.
    m_texts[QStringLiteral("payment_method_desc")] = QStringLiteral("How to pay:\n1. Pick and pay");
    sheet = open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->descriptionAtStart());
}

} // namespace
} // namespace velmor::app::testing
