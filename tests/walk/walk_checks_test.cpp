// The walk's screen checks over small scenes drawn offscreen: each check finds the fault it
// is for (a text past its box, two texts over each other, text the colour of its ground, an
// icon drawn from another glyph than its view names, English in the Chinese pass) and
// passes the sound form beside it.
#include "tests/walk/walk_checks.h"

#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

namespace velmor::walk {
namespace {

// An aggregate of string literals, so rows can leave out the language and nothing needs freeing.
struct Scene {
    const char* name;
    // The window's items, in QML.
    const char* items;
    // The kinds of finding the scene must give, in the order found, blank-separated; none: "".
    const char* kinds;
    // The language pass the scene is checked in.
    const char* language = "en";
};

// Most faults stand beside a sound twin that differs in one thing, so a check that reports too
// much fails as well as one that reports too little. The title gives two kinds because it is both
// painted past the window and boxed past it; the elided text gives "cut" and no overflow because
// elision takes the width.
const Scene kScenes[] = {
    {"text wider than its box", R"(Text { x: 10; width: 60; text: "a text much wider than its box" })", "overflow"},
    {"the same text elided", R"(Text { x: 10; width: 60; elide: Text.ElideRight; text: "a text much wider than its box" })", "cut"},
    {"a title running off the window",
     R"(Row { x: 10; Text { text: "Smart routing of every application and every domain through the nearest node" } })", "overflow outside"},
    {"two texts over each other", R"(Item { Text { x: 10; y: 10; text: "Monthly" } Text { x: 20; y: 12; text: "Valid until" } })", "overlap"},
    {"a text and its shadow", R"(Item { Text { x: 11; y: 11; text: "Join"; color: "#888888" } Text { x: 10; y: 10; text: "Join" } })", ""},
    {"white on a white card", R"(Rectangle { width: 180; height: 40; color: "white"; Text { x: 10; y: 10; text: "GC5002GIFT"; color: "white" } })", "contrast"},
    {"light grey on white at 1.26:1", R"(Rectangle { width: 180; height: 40; color: "white"; Text { x: 10; y: 10; text: "Spring sale"; color: "#e3e3e3" } })", "contrast"},
    {"black on white", R"(Rectangle { width: 180; height: 40; color: "white"; Text { x: 10; y: 10; text: "Spring sale"; color: "black" } })", ""},
    {"a faded row that is switched off",
     R"(Rectangle { width: 180; height: 40; color: "white"; Item { enabled: false; opacity: 0.38; anchors.fill: parent; Text { x: 10; y: 10; text: "Live chat" } } })", ""},
    {"an icon drawn from another glyph",
     R"(Text { property int codePoint: 0; property bool mirrorInRtl: false; property string name: "notifications_active"; text: "edit" })", "icon"},
    {"an icon whose name has a style", R"(Text { property int codePoint: 0; property bool mirrorInRtl: false; property string name: "info_outline"; text: "info" })", ""},
    {"grey text under a shadow that is no bar's",
     R"(Rectangle { width: 180; height: 60; color: "#eeeeee"; Text { x: 10; y: 10; text: "Redeemed"; color: "#616161" }
        Rectangle { y: 4; width: 180; height: 30; color: "#80000000" } })", "contrast"},
    {"the same text scrolled under the navigation bar's shadow",
     R"(Rectangle { width: 180; height: 60; color: "#eeeeee"; Text { x: 10; y: 10; text: "Redeemed"; color: "#616161" }
        Rectangle { objectName: "shellBarShadow"; y: 4; width: 180; height: 30; color: "#80000000" } })", ""},
    {"English in the Chinese pass", R"(Text { x: 10; text: "Contact us" })", "english", "zh_hans"},
    {"the same text in the English pass", R"(Text { x: 10; text: "Contact us" })", "", "en"},
};

class WalkChecks : public ::testing::TestWithParam<Scene> {};

TEST_P(WalkChecks, FindsTheFaultOfItsSceneAndNoOther)
{
    // Every scene gets its own tables, engine and window, so no state passes from one to the next.
    const Scene& scene = GetParam();
    QTemporaryDir tables;
    ASSERT_TRUE(tables.isValid());
    const auto write = [&tables](const char* name, const QByteArray& json) {
        QFile file(tables.filePath(QString::fromLatin1(name)));
        // False when the file cannot be opened or is written short, so a broken setup fails here
        // and not as a missing finding.
        return file.open(QIODevice::WriteOnly) && file.write(json) == json.size();
    };
    // "menu_contact" differs between the two tables, which puts "Contact us" among the
    // English-only texts. "ok" reads the same in both and must stay out.
    ASSERT_TRUE(write("en.json", R"({"menu_contact": "Contact us", "ok": "OK"})"));
    // The name must begin with "zh", since addKeyTable() takes the language from it.
    ASSERT_TRUE(write("zh_hans.json", QStringLiteral(R"({"menu_contact": "联系我们", "ok": "OK"})").toUtf8()));
    Tables known;
    QString problem;
    ASSERT_TRUE(known.addKeyTable(tables.filePath(QStringLiteral("en.json")), &problem)) << problem.toStdString();
    ASSERT_TRUE(known.addKeyTable(tables.filePath(QStringLiteral("zh_hans.json")), &problem)) << problem.toStdString();

    // Declared before `root`, so the window is destroyed before its engine.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The scene's items become children of a white window of 200 by 80. That size decides what
    // counts as running off it, and the white is the ground wherever a scene paints none.
    component.setData(QByteArrayLiteral("import QtQuick\nimport QtQuick.Window\nWindow { width: 200; height: 80; visible: true; color: \"white\"\n")
                          + scene.items + "\n}",
                      QUrl());
    const std::unique_ptr<QObject> root(component.create());
    // create() gives null when a scene's QML does not compile; the component's own errors then say
    // where.
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_TRUE(window);
    // The picture is grabbed after this wait because a window that is not exposed yet may not have
    // drawn its scene.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QImage picture = window->grabWindow();

    // The prefix has three parts, as scanWindow() expects, so the kind is the fourth part of each
    // id, index 3 below.
    const Scan scan = scanWindow(window, known, QStringLiteral("scene/brello/") + QString::fromLatin1(scene.language), &picture);
    QStringList kinds;
    for (const Finding& finding : scan.findings)
        kinds << finding.id.section(QLatin1Char('/'), 3, 3);
    // Repeats of a kind fold into one, so a scene states which kinds it gives and in what order
    // they first appear, not how many findings there are.
    kinds.removeDuplicates();
    QStringList details;
    for (const Finding& finding : scan.findings)
        details << finding.id + QStringLiteral(": ") + finding.detail;
    // Compares the whole list, so an extra kind fails the scene like a missing one. The ids and
    // details are printed on failure.
    EXPECT_EQ(kinds.join(QLatin1Char(' ')).toStdString(), scene.kinds) << details.join(QLatin1Char('\n')).toStdString();
}

// Test names may hold only letters, digits and "_": "black on white" becomes "black_on_white". Two
// scenes must not end up with the same name after that.
INSTANTIATE_TEST_SUITE_P(Scenes, WalkChecks, ::testing::ValuesIn(kScenes), [](const auto& test) {
    std::string name = test.param.name;
    for (char& letter : name)
        letter = std::isalnum(static_cast<unsigned char>(letter)) ? letter : '_';
    return name;
});

} // namespace
} // namespace velmor::walk
