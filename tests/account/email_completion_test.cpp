// The e-mail entry with domain completion: the matching of a typed domain in both modes,
// the state's highlight, pointer choice and Enter, and the field in QML offscreen, driven
// by key presses and clicks.
#include "app/account/screens/email_completion_state.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/shared_views.h"

#include "tests/shell/shell_test_support.h"
#include "tests/support/run_task.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace velmor::app::testing {
namespace {

// The configuration's mail domains, as the shell reads them.
void configureDomains(std::optional<QString> whitelist)
{
    shellSeams().remoteConfigValue = [whitelist](const QString& key) -> std::optional<Json> {
        if (key == QLatin1String("email_whitelist") && whitelist)
            return Json(toUtf8String(*whitelist));
        return std::nullopt;
    };
}

class EmailCompletion : public ::testing::Test {
protected:
    EmailCompletion() { configureDomains(QStringLiteral("@(gmail.com|googlemail.com|outlook.com|mail.ru)")); }
    ~EmailCompletion() override { resetShellSeams(); }
};

TEST_F(EmailCompletion, TypedDomainsMatchCandidatesByContainsOrBeginsWith)
{
    const QStringList candidates{"@gmail.com", "@googlemail.com", "@a@gmail.net", "@mail.ru"};
    const struct {
        const char* text;
        QStringList contains;
        QStringList beginsWith;
    } cases[] = {
        {"ann", {}, {}},
        {"ann@", candidates, candidates},
        {"ann@G", {"@gmail.com", "@googlemail.com", "@a@gmail.net"}, {"@gmail.com", "@googlemail.com"}},
        {"ann@GM", {"@gmail.com", "@a@gmail.net"}, {"@gmail.com"}},
        {"ann@GMAIL.COM", {}, {}},
        {"ann@mail", {"@mail.ru"}, {"@mail.ru"}},
        // The typed domain runs from the first "@": a second one belongs to it.
        {"ann@a@g", {"@a@gmail.net"}, {"@a@gmail.net"}},
        {"x@y.org", {}, {}},
        {"@", candidates, candidates},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(matchingEmailDomains(text, candidates, DomainMatch::Contains), c.contains);
        EXPECT_EQ(matchingEmailDomains(text, candidates, DomainMatch::BeginsWith), c.beginsWith);
    }
    // A piece of the whitelist that holds a second "@" is where the modes part.
    configureDomains(QStringLiteral("@(gmail.com|team@gmail.com)"));
    EmailCompletionState state;
    state.setText(QStringLiteral("ann@gmail"));
    EXPECT_EQ(state.suggestions(), (QStringList{"@gmail.com", "@team@gmail.com"}));
    state.setBeginsWith(true);
    EXPECT_EQ(state.suggestions(), QStringList{"@gmail.com"});
}

TEST_F(EmailCompletion, EnterTakesTheHighlightedSuggestionAndSubmitsOnlyWithout)
{
    EmailCompletionState state;
    QSignalSpy submitted(&state, &EmailCompletionState::submitted);
    QSignalSpy edited(&state, &EmailCompletionState::edited);
    QSignalSpy refocused(&state, &EmailCompletionState::focusRequested);

    state.edit(QStringLiteral("ann@"));
    EXPECT_EQ(edited.count(), 1);
    EXPECT_EQ(state.suggestions().size(), 4);
    EXPECT_EQ(state.highlightedIndex(), 0);
    state.highlightPrevious();
    EXPECT_EQ(state.highlightedIndex(), 3);
    state.highlightNext();
    state.highlightNext();
    EXPECT_EQ(state.highlightedIndex(), 1);
    state.submit();
    EXPECT_EQ(state.text(), QStringLiteral("ann@googlemail.com"));
    EXPECT_EQ(submitted.count(), 0);
    EXPECT_EQ(refocused.count(), 1);
    // The completion is no edit of the user's.
    EXPECT_EQ(edited.count(), 1);
    EXPECT_TRUE(state.suggestions().isEmpty());
    EXPECT_EQ(state.highlightedIndex(), -1);

    // Now nothing is offered: Enter submits the text.
    state.submit();
    ASSERT_EQ(submitted.count(), 1);
    EXPECT_EQ(submitted.at(0).at(0).toString(), QStringLiteral("ann@googlemail.com"));

    // Without "@" nothing is offered either; with a list the highlight starts again at the top.
    state.edit(QStringLiteral("bob"));
    state.submit();
    EXPECT_EQ(submitted.count(), 2);
    state.edit(QStringLiteral("bob@out"));
    EXPECT_EQ(state.suggestions(), QStringList{"@outlook.com"});
    EXPECT_EQ(state.highlightedIndex(), 0);
    state.choose(0);
    EXPECT_EQ(state.text(), QStringLiteral("bob@outlook.com"));
    EXPECT_EQ(submitted.count(), 2);

    // A text of a domain alone: it stays as it is and is submitted.
    state.setText(QStringLiteral("@nowhere.example"));
    state.submit();
    EXPECT_EQ(state.text(), QStringLiteral("@nowhere.example"));
    EXPECT_EQ(submitted.count(), 3);
}

// An empty whitelist is there and names no domain: the field offers nothing, and Enter
// submits what was typed. Without the key the built-in domains come back.
TEST_F(EmailCompletion, AnEmptyWhitelistSwitchesTheCompletionOff)
{
    EmailCompletionState state;
    QSignalSpy submitted(&state, &EmailCompletionState::submitted);
    configureDomains(QString());
    state.edit(QStringLiteral("ann@"));
    EXPECT_TRUE(state.suggestions().isEmpty());
    EXPECT_EQ(state.highlightedIndex(), -1);
    state.submit();
    ASSERT_EQ(submitted.count(), 1);
    EXPECT_EQ(state.text(), QStringLiteral("ann@"));

    configureDomains(std::nullopt);
    state.edit(QStringLiteral("ann@g"));
    EXPECT_EQ(state.suggestions(), QStringList{"@gmail.com"});
}

// The field in a window of its own, on the app's QML module.
class EmailCompletionView : public EmailCompletion {
protected:
    EmailCompletionView()
    {
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&m_engine);
        component.setData(R"(
            import QtQuick
            import QtQuick.Window
            import Velmor.App
            Window {
                width: 420; height: 720; visible: true
                property alias field: field
                Column {
                    x: 20; y: 20; width: 380
                    EmailCompletionField {
                        id: field
                        objectName: "email_field"
                        width: parent.width
                        hint: "E-mail"
                    }
                    TextInput {
                        objectName: "next_field"
                        width: parent.width
                        height: 40
                    }
                }
            }
        )",
                          QUrl());
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!m_window) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        m_field = m_window->findChild<QQuickItem*>(QStringLiteral("email_field"));
        if (m_field)
            m_field->setProperty("completion", QVariant::fromValue(static_cast<QObject*>(&m_state)));
        m_window->requestActivate();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            ADD_FAILURE() << "the window was not exposed";
        text()->forceActiveFocus();
        processPendingEvents();
    }

    [[nodiscard]] QQuickItem* text() const { return m_field->findChild<QQuickItem*>(QStringLiteral("inputFieldText")); }
    [[nodiscard]] QQuickItem* nextField() const { return m_window->findChild<QQuickItem*>(QStringLiteral("next_field")); }
    // The suggestion rows on screen, top to bottom, and one of them by its index.
    [[nodiscard]] QStringList shownRows() const
    {
        QList<QQuickItem*> rows;
        collectRows(m_window->contentItem(), rows);
        std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        QStringList texts;
        for (auto* row : rows)
            texts.append(row->property("text").toString());
        return texts;
    }
    [[nodiscard]] QQuickItem* row(int index) const
    {
        QList<QQuickItem*> rows;
        collectRows(m_window->contentItem(), rows);
        for (auto* row : rows) {
            if (row->objectName() == QStringLiteral("emailSuggestion_%1").arg(index))
                return row;
        }
        return nullptr;
    }
    static void collectRows(QQuickItem* item, QList<QQuickItem*>& rows)
    {
        if (!item || !item->isVisible())
            return;
        if (item->objectName().startsWith(QLatin1String("emailSuggestion_")))
            rows.append(item);
        for (auto* child : item->childItems())
            collectRows(child, rows);
    }
    void type(const QString& keys)
    {
        for (const QChar key : keys)
            QTest::keyClick(m_window.get(), key.toLatin1());
        settleList();
    }
    void press(Qt::Key key)
    {
        QTest::keyClick(m_window.get(), key);
        settleList();
    }
    // The list lays out its rows, and the column moves the field below it as the list grows
    // or shrinks, once per frame; the test does not wait for one. Until the column has moved
    // it, the field below lies over the list and a click there lands on that field.
    void settleList()
    {
        processPendingEvents();
        if (auto* list = m_field->findChild<QQuickItem*>(QStringLiteral("emailSuggestions")))
            QMetaObject::invokeMethod(list, "forceLayout");
        if (QQuickItem* column = m_field->parentItem())
            QMetaObject::invokeMethod(column, "forceLayout");
        processPendingEvents();
    }

    EmailCompletionState m_state;
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem* m_field = nullptr;
};

TEST_F(EmailCompletionView, TypingOffersDomainsAndTheKeysComplete)
{
    ASSERT_NE(m_field, nullptr);
    QSignalSpy submitted(&m_state, &EmailCompletionState::submitted);
    QSignalSpy edited(&m_state, &EmailCompletionState::edited);
    ASSERT_TRUE(text()->hasActiveFocus());

    type(QStringLiteral("ann"));
    EXPECT_EQ(m_state.text(), QStringLiteral("ann"));
    EXPECT_EQ(edited.count(), 3);
    EXPECT_FALSE(m_field->property("listShown").toBool());

    type(QStringLiteral("@"));
    EXPECT_TRUE(m_field->property("listShown").toBool());
    EXPECT_EQ(shownRows(), (QStringList{"@gmail.com", "@googlemail.com", "@outlook.com", "@mail.ru"}));

    // Capitals match the lower-case domains.
    type(QStringLiteral("G"));
    EXPECT_EQ(m_state.text(), QStringLiteral("ann@G"));
    EXPECT_TRUE(text()->hasActiveFocus());
    EXPECT_EQ(shownRows(), (QStringList{"@gmail.com", "@googlemail.com"}));

    // Down, then Enter: the second one completes the address, nothing is submitted, and
    // the caret is at the end of the field that keeps the focus.
    press(Qt::Key_Down);
    EXPECT_EQ(m_state.highlightedIndex(), 1);
    press(Qt::Key_Return);
    EXPECT_EQ(text()->property("text").toString(), QStringLiteral("ann@googlemail.com"));
    EXPECT_EQ(text()->property("cursorPosition").toInt(), 18);
    EXPECT_TRUE(text()->hasActiveFocus());
    EXPECT_EQ(submitted.count(), 0);
    EXPECT_FALSE(m_field->property("listShown").toBool());

    // Enter with no list submits what the field holds.
    press(Qt::Key_Return);
    ASSERT_EQ(submitted.count(), 1);
    EXPECT_EQ(submitted.at(0).at(0).toString(), QStringLiteral("ann@googlemail.com"));
}

TEST_F(EmailCompletionView, APointerChoiceCompletesAndAFullDomainIsNoLongerOffered)
{
    ASSERT_NE(m_field, nullptr);
    type(QStringLiteral("bo@"));
    EXPECT_EQ(shownRows().size(), 4);
    type(QStringLiteral("mail.ru"));
    EXPECT_TRUE(shownRows().isEmpty());
    for (int i = 0; i < 3; ++i)
        press(Qt::Key_Backspace);
    EXPECT_EQ(shownRows(), QStringList{"@mail.ru"});
    ASSERT_NE(row(0), nullptr);
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                      row(0)->mapToScene(QPointF(row(0)->width() / 2, row(0)->height() / 2)).toPoint());
    processPendingEvents();
    EXPECT_EQ(m_state.text(), QStringLiteral("bo@mail.ru"));
    EXPECT_EQ(text()->property("text").toString(), QStringLiteral("bo@mail.ru"));
    EXPECT_TRUE(text()->hasActiveFocus());
}

TEST_F(EmailCompletionView, EscapeClosesTheListUntilTheTextChanges)
{
    ASSERT_NE(m_field, nullptr);
    type(QStringLiteral("ann@"));
    ASSERT_TRUE(m_field->property("listShown").toBool());
    press(Qt::Key_Escape);
    EXPECT_FALSE(m_field->property("listShown").toBool());
    EXPECT_TRUE(shownRows().isEmpty());
    EXPECT_EQ(m_state.text(), QStringLiteral("ann@"));
    EXPECT_TRUE(text()->hasActiveFocus());
    type(QStringLiteral("g"));
    EXPECT_EQ(shownRows(), (QStringList{"@gmail.com", "@googlemail.com"}));
}

// The list pushes the next field down, so a click on that field reaches it: nothing is
// picked, the list closes with the focus leaving, and the typing goes where it was clicked.
TEST_F(EmailCompletionView, AClickOnTheNextFieldPicksNothingAndTakesTheTyping)
{
    ASSERT_NE(m_field, nullptr);
    ASSERT_NE(nextField(), nullptr);
    type(QStringLiteral("bad@"));
    ASSERT_EQ(shownRows().size(), 4);
    // The column places the next field in its next polish, which a frame runs.
    (void)m_window->grabWindow();
    auto* box = m_field->findChild<QQuickItem*>(QStringLiteral("emailSuggestionsBox"));
    ASSERT_NE(box, nullptr);
    const QRectF list = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
    const QRectF next = nextField()->mapRectToScene(QRectF(0, 0, nextField()->width(), nextField()->height()));
    EXPECT_LE(list.bottom(), next.top()) << "the list covers the next field";

    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, next.center().toPoint());
    settleList();
    (void)m_window->grabWindow();
    EXPECT_EQ(m_state.text(), QStringLiteral("bad@"));
    EXPECT_TRUE(nextField()->hasActiveFocus());
    EXPECT_FALSE(m_field->property("listShown").toBool());
    type(QStringLiteral("x"));
    EXPECT_EQ(m_state.text(), QStringLiteral("bad@"));
    EXPECT_EQ(nextField()->property("text").toString(), QStringLiteral("x"));
}

} // namespace
} // namespace velmor::app::testing
