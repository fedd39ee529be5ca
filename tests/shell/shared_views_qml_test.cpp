// The shared dialogs and views as QML, offscreen: the dialogs in the app's window answer
// through their buttons, and the views follow their states.
#include "app/shell/style/app_fonts.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/views/confirm_dialog.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/progress_dialog.h"
#include "app/shell/views/shared_views.h"
#include "app/shell/views/shell_views_install.h"
#include "app/shell/views/snack_bar.h"
#include "tests/shell/fake_url_launcher.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/run_task.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <functional>

// Drives dialogs and single views through real QML and checks both what is drawn and what the
// caller gets back. A dialog test starts a task with a show call, lets the view appear with
// settle(), closes it by a button, a tap or a pop, and then takes the task's result with runTask.
// One fixture loads the app's main window around the router; the other builds lone items from QML
// text. Both look items up by objectName among the visible ones, so a null lookup means hidden as
// well as missing. The macro below pulls in the statically linked QML plugin.
Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// Depth-first search by objectName that returns the first match. An invisible item ends the search
// of its whole subtree, so tests can use a null result as proof that something is not on screen.
QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    const auto children = item->childItems();
    // The top-most first: dialogs are stacked above the pages.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (auto* found = findItem(*it, name))
            return found;
    }
    return nullptr;
}

// Runs the main window over the router of the base fixture. The engine is a member here, so it and
// its QML tree are destroyed before the base class part that the views point into.
class SharedDialogViews : public AppRouterTest {
protected:
    SharedDialogViews()
    {
        installSharedDialogHooks();
        openGate();
        router().go(QStringLiteral("/store"));
        // Taken after the move to /store, so the dialogs open from the context of the page that is
        // current by then.
        m_page = pageContext();
        // Must come before load(): the engine hands initial properties to the root object while
        // creating it, and later changes would not reach it. The cast to QObject* stores the
        // router in the variant as a plain object pointer, which QML can take.
        m_views.setInitialProperties({{QStringLiteral("router"), QVariant::fromValue(static_cast<QObject*>(&router()))}});
        // The rooms' modules live under their resource paths, as in the app's view tree.
        m_views.addImportPath(QStringLiteral("qrc:/"));
        m_views.load(QUrl(QStringLiteral("qrc:/Velmor/Shell/Main.qml")));
        // A QML file that fails to load leaves no root object. m_window then stays null, which is
        // why the tests assert it before anything else.
        if (!m_views.rootObjects().isEmpty())
            m_window = qobject_cast<QQuickWindow*>(m_views.rootObjects().first());
        settle();
    }

    // Looks the name up afresh from the window's content item on each call, because an item found
    // earlier may be gone once a dialog closes or is replaced.
    [[nodiscard]] QQuickItem* item(const char* name) const
    {
        return m_window ? findItem(m_window->contentItem(), QString::fromLatin1(name)) : nullptr;
    }
    // Emits the button's clicked signal by name instead of sending a mouse event, so it tests what
    // the button does, not whether a pointer can reach it. The assertion returns from this helper
    // only; the calling test carries on after a missing button.
    void click(const char* name)
    {
        auto* button = item(name);
        ASSERT_NE(button, nullptr) << name;
        QMetaObject::invokeMethod(button, "clicked");
        settle();
    }

    NavigationContext m_page;
    QQmlApplicationEngine m_views;
    // Not owned: the window is a root object of m_views and lives as long as that engine keeps it.
    QQuickWindow* m_window = nullptr;
};

// Goes through each way out of one dialog. The dismiss button yields true; the close button, the
// barrier and a pop from the router yield a null value.
TEST_F(SharedDialogViews, TheMessageDialogsButtonsAnswerThroughTheView)
{
    ASSERT_NE(m_window, nullptr);
    MessageDialogOptions options;
    options.title = QStringLiteral("Saved");
    options.message = QStringLiteral("Your settings were saved.");
    options.showCloseButton = true;
    options.fullWidthButton = true;

    // The task is kept, not awaited, because it finishes only when the dialog closes. The dialog
    // already appears after settle(), before runTask is called.
    auto main = showMessageDialog(m_page, options);
    settle();
    ASSERT_NE(item("messageDialog"), nullptr);
    auto* title = item("dialogTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Saved"));
    auto* card = item("dialogCard");
    auto* button = item("popup_dismiss_button");
    ASSERT_NE(card, nullptr);
    ASSERT_NE(button, nullptr);
    // The 40 is the space left beside the button, both sides together: in a card 400 wide the
    // button must be 360, give or take half a pixel.
    EXPECT_NEAR(button->width(), card->width() - 40, 0.5) << "a full-width button spans the content";
    // The 80 is the room kept free across the window, so in a window 1000 wide the card may reach
    // 920.
    EXPECT_LE(card->width(), m_window->width() - 80 + 0.5);
    click("popup_dismiss_button");
    // runTask takes the task over, so each task is moved in once, and only after something has
    // closed its dialog.
    EXPECT_EQ(runTask(m_clock, std::move(main), 1ms), RouteValue(true));
    EXPECT_EQ(item("messageDialog"), nullptr);

    auto closed = showMessageDialog(m_page, options);
    settle();
    click("dialog_close_button");
    EXPECT_TRUE(runTask(m_clock, std::move(closed), 1ms).isNull());

    // A tap outside the card, on the barrier, dismisses it with nothing.
    auto tapped = showMessageDialog(m_page, options);
    settle();
    // A real mouse event is used here, since the tap has to be routed by position. The window's
    // corner lies clear of the card, whose width leaves 80 free.
    QTest::mouseClick(m_window, Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_TRUE(runTask(m_clock, std::move(tapped), 1ms).isNull());
    EXPECT_EQ(item("messageDialog"), nullptr);

    // Off a tablet the card takes the width the insets leave, whatever its text: the plain
    // form and the title-and-message form alike.
    for (const bool withTitle : {false, true}) {
        MessageDialogOptions brief;
        brief.message = QStringLiteral("Done.");
        if (withTitle)
            brief.title = QStringLiteral("Saved");
        auto shown = showMessageDialog(m_page, brief);
        settle();
        ASSERT_NE(item("dialogCard"), nullptr);
        // Equality, not just an upper bound: even a text as short as this one must not shrink the
        // card.
        EXPECT_NEAR(item("dialogCard")->width(), m_window->width() - 80, 0.5) << withTitle;
        // Closes the dialog from the router's side, without a button, so that the next round
        // starts with none open. The task is then run to its end and its value dropped.
        root().pop();
        settle();
        (void)runTask(m_clock, std::move(shown), 1ms);
    }

    // A narrow button when not asked to fill the width; no button at all with noButton.
    options.fullWidthButton = false;
    options.buttonLabel = QStringLiteral("OK");
    options.message = QStringLiteral("Your settings were saved and are used from now on, on every device.");
    auto narrow = showMessageDialog(m_page, options);
    settle();
    ASSERT_NE(item("popup_dismiss_button"), nullptr);
    // Strictly narrower than the content width that the full-width form was held to above.
    EXPECT_LT(item("popup_dismiss_button")->width(), item("dialogCard")->width() - 40);
    root().pop();
    settle();
    (void)runTask(m_clock, std::move(narrow), 1ms);
    // Both flags are needed to leave the card without buttons: noButton removes the dismiss button
    // and showCloseButton the close one.
    options.noButton = true;
    options.showCloseButton = false;
    auto none = showMessageDialog(m_page, options);
    settle();
    EXPECT_NE(item("messageDialog"), nullptr);
    EXPECT_EQ(item("popup_dismiss_button"), nullptr);
    EXPECT_EQ(item("dialog_close_button"), nullptr);
    root().pop();
    settle();
    // A pop that carries no value ends the task with null, the same result as the barrier gives.
    EXPECT_TRUE(runTask(m_clock, std::move(none), 1ms).isNull());
}

// Checks that a caller can place a QML file of its own in the dialog and that the value given as
// its answer property comes back as the task's result.
TEST_F(SharedDialogViews, AnAnswerButtonBelowTheDialogClosesItWithItsAnswer)
{
    ASSERT_NE(m_window, nullptr);
    MessageDialogOptions options;
    options.title = QStringLiteral("Upgrade");
    options.fullWidthButton = true;
    // The map sets properties on the item made from the file: text is the label and answer is the
    // value the dialog closes with.
    options.extraButton = DialogView::file(QStringLiteral("DialogAnswerButton.qml"),
                                           {{QStringLiteral("text"), QStringLiteral("Share and earn")},
                                            {QStringLiteral("look"), QStringLiteral("brand")},
                                            {QStringLiteral("answer"), QStringLiteral("share")}});
    auto shown = showMessageDialog(m_page, options);
    settle();
    auto* button = item("dialogAnswerButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Share and earn"));
    EXPECT_NEAR(button->width(), item("dialogCard")->width() - 40, 0.5) << "it spans the content";
    click("dialogAnswerButton");
    EXPECT_EQ(runTask(m_clock, std::move(shown), 1ms), RouteValue(QStringLiteral("share")));
    EXPECT_EQ(item("messageDialog"), nullptr);
}

// A label wider than the card wraps onto more lines: every button of the two dialogs shows
// its whole text, inside the card.
TEST_F(SharedDialogViews, ALongButtonLabelWrapsInsteadOfBeingCut)
{
    ASSERT_NE(m_window, nullptr);
    const QString label = QStringLiteral("Apply to become an agent of the programme today");
    // Checks one button by name. As with click(), a failed assertion leaves only the lambda, so
    // the remaining buttons are still checked.
    const auto expectWhole = [this](const char* name) {
        SCOPED_TRACE(name);
        QQuickItem* button = item(name);
        ASSERT_NE(button, nullptr);
        auto* text = button->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(text, nullptr);
        EXPECT_FALSE(text->property("truncated").toBool());
        // Guards the test itself: if the label fitted on one line, the other checks would pass
        // without any wrapping having taken place.
        EXPECT_GT(text->property("lineCount").toInt(), 1) << "the label is too wide for one line";
        QQuickItem* card = item("dialogCard");
        ASSERT_NE(card, nullptr);
        // Positions are relative to an item's parent, so the text's rectangle is mapped into the
        // card's coordinates before its edges are compared with 0 and the card's width.
        const QRectF inCard = text->mapRectToItem(card, QRectF(0, 0, text->width(), text->height()));
        EXPECT_GE(inCard.left(), -0.5);
        EXPECT_LE(inCard.right(), card->width() + 0.5);
        // contentWidth is the width of the laid-out text and can exceed the item's own width when
        // a word cannot be broken, which the truncated flag alone would not show.
        EXPECT_GE(text->width() + 0.5, text->property("contentWidth").toReal()) << "no line runs past the button";
    };

    for (const bool fullWidth : {false, true}) {
        SCOPED_TRACE(fullWidth);
        MessageDialogOptions options;
        options.title = QStringLiteral("Withdrawal failed");
        options.message = QStringLiteral("Only active agents can do this.");
        options.showCloseButton = true;
        options.fullWidthButton = fullWidth;
        options.buttonLabel = label;
        options.extraButton = DialogView::file(QStringLiteral("DialogAnswerButton.qml"),
                                               {{QStringLiteral("text"), label},
                                                {QStringLiteral("look"), QStringLiteral("brand")},
                                                {QStringLiteral("answer"), QStringLiteral("share")}});
        auto shown = showMessageDialog(m_page, options);
        settle();
        expectWhole("popup_dismiss_button");
        expectWhole("dialogAnswerButton");
        root().pop();
        settle();
        (void)runTask(m_clock, std::move(shown), 1ms);
    }

    MessageDialogOptions withAction;
    withAction.title = QStringLiteral("Sign in");
    // The pair is the button's label and the value it answers with. Only the label matters here,
    // as the dialog is popped without a click.
    withAction.extraAction = MessageDialogOptions::ExtraAction{label, RouteValue(QStringLiteral("login"))};
    auto action = showMessageDialog(m_page, withAction);
    settle();
    expectWhole("dialog_extra_button");
    root().pop();
    settle();
    (void)runTask(m_clock, std::move(action), 1ms);

    ConfirmDialogOptions confirm;
    confirm.title = QStringLiteral("Leave the programme");
    confirm.confirmLabel = label;
    confirm.cancelLabel = label;
    auto asked = showConfirmDialog(m_page, confirm);
    settle();
    expectWhole("confirm_delete_button");
    expectWhole("confirm_cancel_button");
    // With labels this long the cancel button goes below the confirm button, whereas short labels
    // put the two side by side. Both y values are relative to the parent, so the comparison relies
    // on the buttons sharing one.
    EXPECT_GT(item("confirm_cancel_button")->y(), item("confirm_delete_button")->y()) << "the two stack";
    root().pop();
    settle();
    (void)runTask(m_clock, std::move(asked), 1ms);
}

TEST_F(SharedDialogViews, HtmlLinesDrawThroughTheHtmlViewAndTheirLinksOpen)
{
    ASSERT_NE(m_window, nullptr);
    // Puts a recording launcher in place for this test. It has to be alive when the link is
    // activated, so it is created before the dialog.
    LauncherEnvironment platform;
    MessageDialogOptions options;
    options.message = QStringLiteral("Plain words.");
    options.moreLines = {QStringLiteral("<p>Read <a href=\"https://help.test/terms\">the terms</a>.</p>")};
    auto shown = showMessageDialog(m_page, options);
    settle();
    auto* plain = item("dialogLine");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->property("text").toString(), QStringLiteral("Plain words."));
    auto* html = item("dialogHtmlLine");
    ASSERT_NE(html, nullptr);
    // Searches inside the HTML line, not the whole window, so a match elsewhere cannot stand in
    // for it.
    auto* text = findItem(html, QStringLiteral("htmlText"));
    ASSERT_NE(text, nullptr);
    // An escaped tag in the text would mean the markup had been treated as plain words and would
    // be shown to the user as such.
    EXPECT_FALSE(text->property("text").toString().contains(QStringLiteral("&lt;p&gt;")));
    EXPECT_EQ(text->property("font").value<QFont>().pixelSize(), 16);
    // Emits the signal a click on the link would cause, which spares the test from working out
    // where the link was laid out.
    QMetaObject::invokeMethod(text, "linkActivated", Q_ARG(QString, QStringLiteral("https://help.test/terms")));
    settle();
    // Comparing the whole list also proves that the link was opened exactly once.
    EXPECT_EQ(platform.launcher->launched, QStringList{QStringLiteral("https://help.test/terms")});
    root().pop();
    settle();
    (void)runTask(m_clock, std::move(shown), 1ms);
}

// A megabyte of text in a popup: the dialog lays out no more than its bound, a plain line
// in parts made one after another between frames, an HTML line through the HTML view,
// which builds a text that long on a worker.
TEST_F(SharedDialogViews, ALongLineIsCutAndLaidOutInParts)
{
    ASSERT_NE(m_window, nullptr);
    QString words;
    // Each word carries the offset at which it starts: "word0 " is 6 long, so "word6 " follows,
    // then "word12 " and "word19 ". No stretch looks like another, so a lost, repeated or swapped
    // part shows up in the comparisons below.
    while (words.size() < 1024 * 1024)
        words += QStringLiteral("word%1 ").arg(words.size());
    MessageDialogOptions options;
    options.message = words;
    options.moreLines = {QStringLiteral("<p>") + words + QStringLiteral("</p>")};
    auto shown = showMessageDialog(m_page, options);
    settle();

    const QString expected = shownTextOf(words);
    // Less than the limit plus 2 means at most one character over the limit.
    ASSERT_LT(expected.size(), kMaxShownTextChars + 2);
    // Collects the parts that exist at the moment of the call, in child order. Unlike findItem it
    // does not skip invisible items, so parts that were made but are hidden count too. It is
    // called again wherever a fresh list is needed.
    const auto parts = [&] {
        QList<QQuickItem*> found;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (at->objectName() == QLatin1String("dialogLinePart"))
                found.append(at);
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        if (QQuickItem* line = item("dialogLine"))
            walk(line);
        return found;
    };
    // The whole line is in the view's parts; those on and near the window are made, from the
    // top, each between frames.
    QQuickItem* line = item("dialogLine");
    ASSERT_NE(line, nullptr);
    const QStringList all = line->property("parts").toStringList();
    // Integer division makes this a lower bound: 10000 characters give 2, so at least 3 parts are
    // required, the fewest that can hold them at 4096 each.
    EXPECT_GT(all.size(), expected.size() / 4096);
    EXPECT_EQ(all.join(QString()), expected);
    // No part need exist right after the dialog appears, since they are made asynchronously, so
    // the test processes events until the first one turns up.
    ASSERT_TRUE(processEventsUntil([&] { return !parts().isEmpty(); }));
    settle();
    EXPECT_LT(parts().size(), all.size()) << "the parts far below the window are not made";
    QString joined;
    for (QQuickItem* part : parts()) {
        const QString text = part->property("text").toString();
        EXPECT_LE(text.size(), 4096);
        // The flag is read from the part's parent, the item that creates it. If that had no such
        // property the value would read as false and the check would fail.
        EXPECT_TRUE(part->parentItem()->property("asynchronous").toBool()) << "made between frames";
        joined += text;
    }
    EXPECT_FALSE(joined.isEmpty());
    // Holds only if the parts made so far start at the top and have neither a gap nor a swap
    // between them.
    EXPECT_TRUE(expected.startsWith(joined)) << "the first parts, in order";

    QQuickItem* html = item("dialogHtmlLine");
    ASSERT_NE(html, nullptr);
    // The HTML line is bounded as well: the view receives the cut text, not the full megabyte.
    EXPECT_LT(html->property("html").toString().size(), kMaxShownTextChars + 2);
    root().pop();
    settle();
    (void)runTask(m_clock, std::move(shown), 1ms);
}

// Confirming yields true, while cancelling yields null and not false, so a caller has to treat an
// empty value as a refusal.
TEST_F(SharedDialogViews, TheConfirmDialogsButtonsAnswerTrueOrNothing)
{
    ASSERT_NE(m_window, nullptr);
    ConfirmDialogOptions options;
    options.title = QStringLiteral("Delete account");
    options.content = {DialogView::text(QStringLiteral("This cannot be undone."))};
    auto confirmed = showConfirmDialog(m_page, options);
    settle();
    ASSERT_NE(item("confirmDialog"), nullptr);
    auto* confirm = item("confirm_delete_button");
    auto* cancel = item("confirm_cancel_button");
    ASSERT_NE(confirm, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_LT(confirm->x(), cancel->x()) << "spread to both ends";
    EXPECT_NE(item("dialogText"), nullptr);
    click("confirm_delete_button");
    EXPECT_EQ(runTask(m_clock, std::move(confirmed), 1ms), RouteValue(true));

    auto cancelled = showConfirmDialog(m_page, options);
    settle();
    click("confirm_cancel_button");
    EXPECT_TRUE(runTask(m_clock, std::move(cancelled), 1ms).isNull());

    // The same options are reused with only the cancel button switched off; the remaining button
    // must still answer true.
    options.showCancel = false;
    auto single = showConfirmDialog(m_page, options);
    settle();
    EXPECT_EQ(item("confirm_cancel_button"), nullptr);
    ASSERT_NE(item("confirm_delete_button"), nullptr);
    EXPECT_EQ(item("confirm_delete_button")->x(), 0.0) << "a lone button sits at the start";
    click("confirm_delete_button");
    EXPECT_EQ(runTask(m_clock, std::move(single), 1ms), RouteValue(true));
}

// The same corner tap that dismisses a message dialog must leave this one open. Only dismiss() on
// the object that showed it takes it down, and its task then yields null.
TEST_F(SharedDialogViews, TheProgressDialogViewClosesItselfAndIgnoresTheBarrier)
{
    ASSERT_NE(m_window, nullptr);
    ProgressDialog progress;
    auto shown = progress.show(m_page, QStringLiteral("Loading"));
    settle();
    ASSERT_NE(item("progressDialogView"), nullptr);
    EXPECT_NE(item("progressRing"), nullptr);
    // A tap outside the card lands on the barrier.
    QTest::mouseClick(m_window, Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_NE(item("progressDialogView"), nullptr);
    progress.dismiss();
    settle();
    EXPECT_EQ(item("progressDialogView"), nullptr);
    EXPECT_TRUE(runTask(m_clock, std::move(shown), 1ms).isNull());
}

// Waits for one message to close and then notes its number. The completer is taken by value so
// that it lives in the coroutine's own frame, while the vector is only pointed to and must outlive
// the task.
QCoro::Task<void> recordSnackBarClose(Completer<void> closed, int number, std::vector<int>* order)
{
    co_await closed;
    order->push_back(number);
}

// The snack bar at the window's bottom: one message at a time in the order asked, each for
// its own time on the clock, its wait done once it has closed, cut after its line limit.
TEST_F(SharedDialogViews, TheSnackBarShowsItsMessagesInTurnForTheirDurations)
{
    ASSERT_NE(m_window, nullptr);
    // Starts from an empty queue, so the counts and the order below depend on the three messages
    // of this test alone.
    snackBarQueue().clear();
    EXPECT_EQ(item("snackBar"), nullptr);

    const QString longText = QStringLiteral("The routing rules were updated for every site you added, and the "
                                            "new rules are used from the next connection on. ")
                                 .repeated(4);
    SnackBarRequest first;
    first.text = QStringLiteral("Copied: 198.51.100.23");
    first.duration = 4s;
    SnackBarRequest second;
    second.text = longText;
    second.duration = 10s;
    second.background = QColor::fromRgba(0xFFF44336u);
    second.maxLines = 2;
    SnackBarRequest third;
    third.text = longText;
    third.duration = 3s;

    // Declared before the three tasks, so it is destroyed after them and their pointers to it stay
    // valid.
    std::vector<int> closedOrder;
    auto firstClosed = recordSnackBarClose(snackBarQueue().show(first), 1, &closedOrder);
    auto secondClosed = recordSnackBarClose(snackBarQueue().show(second), 2, &closedOrder);
    auto thirdClosed = recordSnackBarClose(snackBarQueue().show(third), 3, &closedOrder);
    settle();

    const auto shownText = [this] {
        auto* text = item("snackBarText");
        return text ? text->property("text").toString() : QString();
    };
    ASSERT_NE(item("snackBar"), nullptr);
    EXPECT_EQ(shownText(), first.text);
    EXPECT_EQ(item("snackBar")->property("color").value<QColor>().rgba(), kDefaultSnackBarBackground);
    EXPECT_NEAR(item("snackBar")->y() + item("snackBar")->height(), m_window->height(), 0.5) << "at the bottom";
    // The message on screen is not counted as waiting: three were asked for, one is shown and two
    // remain.
    EXPECT_EQ(snackBarQueue().waiting(), 2u);

    // Stops one millisecond short of the 4 seconds to show that the message stays for its full
    // time; the next millisecond closes it.
    m_clock.advance(4s - 1ms);
    EXPECT_EQ(shownText(), first.text);
    m_clock.advance(1ms);
    settle();
    EXPECT_EQ(closedOrder, std::vector<int>{1});
    EXPECT_EQ(shownText(), longText);
    EXPECT_EQ(item("snackBar")->property("color").value<QColor>().rgba(), 0xFFF44336u);
    auto* text = item("snackBarText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("lineCount").toInt(), 2);
    EXPECT_TRUE(text->property("truncated").toBool());

    // The 10 seconds run from when the second message appeared, not from when it was asked for.
    // The third, with only 3 seconds, is still open afterwards, so its time had not been running
    // while it waited. All three take 4 + 10 + 3 = 17 seconds.
    m_clock.advance(10s);
    settle();
    EXPECT_EQ(closedOrder, (std::vector<int>{1, 2}));
    // Without a limit the whole text shows.
    text = item("snackBarText");
    ASSERT_NE(text, nullptr);
    EXPECT_GT(text->property("lineCount").toInt(), 2);
    EXPECT_FALSE(text->property("truncated").toBool());

    m_clock.advance(3s);
    settle();
    EXPECT_EQ(closedOrder, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(item("snackBar"), nullptr);
    EXPECT_TRUE(firstClosed.isReady() && secondClosed.isReady() && thirdClosed.isReady());
}

// Views made from QML text in the app's module.
class SharedViewItems : public VirtualTimeTest {
protected:
    SharedViewItems()
    {
        m_engine.addImportPath(QStringLiteral("qrc:/"));
    }
    // The brand style is set globally by some of these tests, so it is put back here to keep one
    // test's style from reaching the next.
    ~SharedViewItems() override { resetBrandStyleForTesting(); }

    // Compiles the body behind the two imports and returns its root item, owned by the caller. Bad
    // QML records a failure with the engine's error text and returns null, so callers assert the
    // result before using it.
    std::unique_ptr<QQuickItem> make(const QByteArray& body)
    {
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nimport Velmor.App\n" + body, QUrl(QStringLiteral("qrc:/tests/view.qml")));
        std::unique_ptr<QQuickItem> made(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_NE(made, nullptr) << component.errorString().toStdString();
        return made;
    }

    // Being a fixture member, it outlives the items that a test body holds in local variables.
    QQmlEngine m_engine;
};

TEST_F(SharedViewItems, TheScrollViewShowsAnArrowAtEachEdgeItIsNotAt)
{
    // The content height is 20 items of 30 plus a padding of 10 above and below, 620 in all, far
    // more than the view's height of 100.
    auto view = make("EdgeArrowScrollView { width: 200; height: 100; padding: 10\n"
                     "  Repeater { model: 20; delegate: Item { width: 10; height: 30 } } }");
    ASSERT_NE(view, nullptr);
    auto* up = findItem(view.get(), QStringLiteral("edgeArrowUp"));
    auto* down = findItem(view.get(), QStringLiteral("edgeArrowDown"));
    EXPECT_EQ(up, nullptr);
    ASSERT_NE(down, nullptr);
    auto* flick = view->property("flickable").value<QQuickItem*>();
    ASSERT_NE(flick, nullptr);
    // Moves to the middle, away from both ends, so both arrows must show. The properties are read
    // straight after, with no events processed in between.
    flick->setProperty("contentY", 200);
    EXPECT_FALSE(view->property("atStart").toBool());
    EXPECT_FALSE(view->property("atEnd").toBool());
    EXPECT_NE(findItem(view.get(), QStringLiteral("edgeArrowUp")), nullptr);
    EXPECT_NE(findItem(view.get(), QStringLiteral("edgeArrowDown")), nullptr);
    // The arrows sit in bands of their own, clear of the scrolling content.
    EXPECT_LE(findItem(view.get(), QStringLiteral("edgeArrowUp"))->y() + 24, flick->y() + 0.5);
    EXPECT_GE(findItem(view.get(), QStringLiteral("edgeArrowDown"))->y(), flick->y() + flick->height() - 0.5);
    // The furthest scroll position is the content height of 620 less the visible height. That
    // height is read from the item, since the arrows' bands may take part of the 100.
    flick->setProperty("contentY", 620 - flick->height());
    EXPECT_TRUE(view->property("atEnd").toBool());
    EXPECT_EQ(findItem(view.get(), QStringLiteral("edgeArrowDown")), nullptr);

    // Content that fits: no arrows at all.
    auto small = make("EdgeArrowScrollView { width: 200; height: 100\n  Item { width: 10; height: 40 } }");
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(small->property("atStart").toBool());
    EXPECT_TRUE(small->property("atEnd").toBool());
    // No padding is set here, so the implicit height is just the child's 40.
    EXPECT_EQ(small->implicitHeight(), 40.0);
}

// A progress of 0 means idle, with the label at full width. Any step above it, here 0.2, shrinks
// the button from 400 to 50 and swaps the label for the spinner.
TEST_F(SharedViewItems, TheLoadingButtonFollowsItsOwnersProgress)
{
    // Set before the button is made, because the box colour checked below belongs to this style.
    setCurrentBrandStyle(std::make_unique<ZorvaneStyle>());
    auto button = make("LoadingButton { label: \"Sign in\"; progress: 0 }");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->width(), 400.0);
    EXPECT_NE(findItem(button.get(), QStringLiteral("loadingButtonLabel")), nullptr);
    EXPECT_EQ(findItem(button.get(), QStringLiteral("loadingButtonSpinner")), nullptr);
    auto* box = findItem(button.get(), QStringLiteral("loadingButtonBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->property("color").value<QColor>().rgba(), 0xFF0EBA6Cu);
    button->setProperty("progress", 0.2);
    EXPECT_EQ(button->width(), 50.0);
    EXPECT_EQ(findItem(button.get(), QStringLiteral("loadingButtonLabel")), nullptr);
    EXPECT_NE(findItem(button.get(), QStringLiteral("loadingButtonSpinner")), nullptr);
}

// A disabled brand button draws faded in every look and both styles: its fill and its label
// differ from the enabled button's, and the label is fainter.
TEST_F(SharedViewItems, ADisabledBrandButtonLooksDisabledInEveryLook)
{
    for (const bool brello : {true, false}) {
        if (brello)
            setCurrentBrandStyle(std::make_unique<BrelloStyle>());
        else
            setCurrentBrandStyle(std::make_unique<ZorvaneStyle>());
        // Each look runs under both styles, 14 combinations; the trace names the failing one.
        for (const char* look : {"plain", "brand", "tile", "accent", "card", "tileFill", "outlined"}) {
            SCOPED_TRACE(std::string(brello ? "brello " : "zorvane ") + look);
            auto button = make(QByteArray("BrandButton { text: \"Upgrade\"; look: \"") + look + "\" }");
            ASSERT_NE(button, nullptr);
            auto* fill = findItem(button.get(), QStringLiteral("brandButtonBackground"));
            auto* label = findItem(button.get(), QStringLiteral("brandButtonLabel"));
            ASSERT_TRUE(fill && label);
            // Colours are copied out before the button is disabled, since the same items are read
            // again afterwards.
            const QColor enabledFill = fill->property("color").value<QColor>();
            const QColor enabledLabel = label->property("color").value<QColor>();
            button->setProperty("enabled", false);
            const QColor disabledFill = fill->property("color").value<QColor>();
            const QColor disabledLabel = label->property("color").value<QColor>();
            // rgba() includes the alpha channel, so a fill that only becomes more transparent
            // counts as different too.
            EXPECT_NE(disabledFill.rgba(), enabledFill.rgba());
            EXPECT_NE(disabledLabel.rgba(), enabledLabel.rgba());
            EXPECT_LT(disabledLabel.alphaF(), enabledLabel.alphaF());
        }
    }
}

TEST_F(SharedViewItems, TilesShowTheSpinnerOverThePictureAndTheIconForBadPictures)
{
    auto busy = make("IconTile { label: \"Busy\"; busy: true; image: \"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==\" }");
    ASSERT_NE(busy, nullptr);
    EXPECT_NE(findItem(busy.get(), QStringLiteral("iconTileSpinner")), nullptr);
    // While busy, neither picture nor icon is visible. Clearing the flag brings the picture up on
    // the same tile.
    EXPECT_EQ(findItem(busy.get(), QStringLiteral("iconTileImage")), nullptr);
    EXPECT_EQ(findItem(busy.get(), QStringLiteral("iconTileIcon")), nullptr);
    busy->setProperty("busy", false);
    EXPECT_NE(findItem(busy.get(), QStringLiteral("iconTileImage")), nullptr);

    // The space and the exclamation mark are outside the base64 alphabet, so the tile must fall
    // back to its icon instead of staying blank.
    auto bad = make("IconTile { label: \"Bad\"; image: \"not base64!\" }");
    ASSERT_NE(bad, nullptr);
    auto* icon = findItem(bad.get(), QStringLiteral("iconTileIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->property("text").toString(), QStringLiteral("public")) << "the default icon";
}

} // namespace
} // namespace velmor::app::testing
