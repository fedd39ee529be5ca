// The crash view: its built-in texts by the system locale, and the view itself rendered
// offscreen as the only content of the app's fixed window.
#include "app/main/app_crash_view_state.h"
#include "app/main/view_tree.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// Checks the crash view at two levels. The state object is first built directly from an error
// text, a progress number and a locale name, and its texts are compared. Then a view tree is told
// to show the crash view with the same three inputs, and the resulting window is searched by
// object name for the items that carry those texts. The plugin import links the app's QML module
// statically into the test binary, so that the engine can find its types.
Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

using namespace velmor::app;

namespace {

// Searches depth first through the visual children, parent before child, and returns the first
// match. Hidden items are found too, which lets a test tell a hidden item from an absent one; null
// means no match.
QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (auto* child : item->childItems()) {
        if (auto* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

TEST(AppCrashViewState, PicksChineseOnlyForAZhPartOfTheLocaleName)
{
    struct Case {
        const char* locale;
        bool chinese;
    };
    // The cases pin an exact, case-sensitive match of a whole part between underscores: en_zh
    // matches by its second part, while zh-Hans_CN splits into zh-Hans and CN, and neither equals
    // zh.
    const Case cases[] = {
        {"zh_CN", true}, {"zh_TW", true}, {"zh", true},     {"en_zh", true},      {"en_US", false},
        {"C", false},    {"", false},     {"zh-Hans_CN", false}, {"ZH_CN", false}, {"zho_CN", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppCrashViewState::usesChineseTexts(QString::fromLatin1(c.locale)), c.chinese) << c.locale;
}

TEST(AppCrashViewState, BuildsTheErrorLineFromTheProgressInItsShortestForm)
{
    struct Case {
        double progress;
        const char* locale;
        const char* line;
        const char* title;
    };
    // A whole number keeps one decimal, so 23 reads 23.0, and 7.1 gains no further digits.
    const Case cases[] = {
        {23, "en_US", "Error 23.0", "Something went wrong !!!"},
        {7.1, "en_US", "Error 7.1", "Something went wrong !!!"},
        {25, "zh_CN", "错误 25.0", "出错了！！！"},
        {1, "zh_CN", "错误 1.0", "出错了！！！"},
    };
    for (const auto& c : cases) {
        const AppCrashViewState state(QStringLiteral("s:1:2: boom"), c.progress, QString::fromLatin1(c.locale));
        EXPECT_EQ(state.errorLine(), QString::fromUtf8(c.line));
        EXPECT_EQ(state.title(), QString::fromUtf8(c.title));
    }
    const AppCrashViewState english(QString(), 1, QStringLiteral("en_GB"));
    EXPECT_EQ(english.message(), QStringLiteral("Contact support for more information"));
    const AppCrashViewState chinese(QString(), 1, QStringLiteral("zh_CN"));
    EXPECT_EQ(chinese.message(), QStringLiteral("请联系支持以获取更多信息"));
}

TEST(AppCrashView, ReplacesTheInterfaceInTheFixedWindowWithItsTexts)
{
    ViewTree tree;
    tree.showCrashView(QStringLiteral("s:199:14: the machine cannot be described"), 25, QStringLiteral("en_US"));
    auto* window = qobject_cast<QQuickWindow*>(tree.rootObject());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), QStringLiteral("mainWindow"));
    // Equal minimum, maximum and current sizes are what keep the window from being resized.
    EXPECT_EQ(window->size(), QSize(420, 720));
    EXPECT_EQ(window->minimumSize(), QSize(420, 720));
    EXPECT_EQ(window->maximumSize(), QSize(420, 720));

    QQuickItem* root = window->contentItem();
    // An absent item yields a marker text, so the comparison fails readably instead of
    // dereferencing null.
    const auto textOf = [root](const char* name) {
        QQuickItem* item = findItem(root, QString::fromLatin1(name));
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    };
    EXPECT_EQ(textOf("crashErrorLine"), QStringLiteral("Error 25.0"));
    EXPECT_EQ(textOf("crashTitle"), QStringLiteral("Something went wrong !!!"));
    EXPECT_EQ(textOf("crashMessage"), QStringLiteral("Contact support for more information"));
    EXPECT_EQ(textOf("crashErrorText"), QStringLiteral("s:199:14: the machine cannot be described"));
    // Visibility here is the effective one, so hidden ancestors would fail this as well.
    EXPECT_TRUE(findItem(root, QStringLiteral("crashErrorText"))->isVisible());
    // The views' texts are drawn with the desktop's glyph rendering, not as distance fields.
    EXPECT_EQ(QQuickWindow::textRenderType(), QQuickWindow::NativeTextRendering);
    // The check above reads the process-wide default; this one reads what an item really uses.
    EXPECT_EQ(findItem(root, QStringLiteral("crashMessage"))->property("renderType").toInt(),
              static_cast<int>(QQuickWindow::NativeTextRendering));
    // The error icon: 0xE238 of the toolkit, error_outline in the icon font.
    QQuickItem* icon = findItem(root, QStringLiteral("crashErrorIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->property("text").toString(), QString(QChar(0xe001)));
    EXPECT_EQ(icon->property("color").value<QColor>(), QColor(0xF4, 0x43, 0x36));
    EXPECT_EQ(findItem(root, QStringLiteral("crashErrorLine"))->property("color").value<QColor>(),
              QColor(0xF4, 0x43, 0x36));

    // A second failure view replaces the first; without an error text the line is hidden.
    tree.showCrashView(QString(), 23, QStringLiteral("zh_CN"));
    // The root is fetched again because the earlier window pointer may not outlive the
    // replacement.
    auto* again = qobject_cast<QQuickWindow*>(tree.rootObject());
    ASSERT_NE(again, nullptr);
    QQuickItem* second = again->contentItem();
    EXPECT_EQ(findItem(second, QStringLiteral("crashErrorLine"))->property("text").toString(),
              QStringLiteral("错误 23.0"));
    EXPECT_FALSE(findItem(second, QStringLiteral("crashErrorText"))->isVisible());
}
