// Keeps the floors of the house: every include, view import and view use of the source trees
// against the table in floors.txt. A failure names the files; the mend is to move the code to
// the floor it belongs on, or to reach the floor above through a hook that room sets (for a
// view, the higher room hands in the view's address).
#include "tests/layering/layering.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <sstream>

namespace velmor::tests::layering {
namespace {

namespace fs = std::filesystem;

// Runs the layering checker in two ways. The Layering tests apply it to the real source trees with
// the table read from floors.txt, and the LayeringFixture tests apply it to small trees written
// into a temporary folder, with the table given as text. Both go through readFloorTable and then
// checkLayering, and look at the lists of the Findings that come back. Each house test reads the
// table and scans the trees anew, so they share no results and can run alone or in any order. The
// last test feeds only the table reader.
const fs::path kRoot(velmor::test::paths::sourceRoot());
// Only files below these folders are checked, so a new top-level source folder stays outside the
// rules until it is added here.
const std::vector<std::string> kTrees{"app", "runner", "platform", "engine", "standins"};

FloorTable houseTable()
{
    std::ifstream in(kRoot / "tests/layering/floors.txt");
    std::stringstream text;
    text << in.rdbuf();
    return readFloorTable(text.str());
}

// Puts each finding on its own indented line, with the line break first so that the list follows
// the heading of a failure message: "a" and "b" give "\n  a\n  b". An empty list gives an empty
// string.
std::string listed(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& line : lines)
        out += "\n  " + line;
    return out;
}

// The table gives a floor only through a room, so a file in no room has no floor its includes
// could be compared with.
TEST(Layering, EveryFileOfTheSourceTreesIsInARoomOfTheTable)
{
    const Findings findings = checkLayering(kRoot, houseTable(), kTrees);
    EXPECT_TRUE(findings.outsideRooms.empty()) << "in no room of floors.txt:" << listed(findings.outsideRooms);
}

TEST(Layering, NoFileIncludesAFloorAboveItsOwn)
{
    const Findings findings = checkLayering(kRoot, houseTable(), kTrees);
    EXPECT_TRUE(findings.upward.empty()) << "includes of a higher floor:" << listed(findings.upward);
}

TEST(Layering, NoFileIncludesThroughAWall)
{
    const Findings findings = checkLayering(kRoot, houseTable(), kTrees);
    EXPECT_TRUE(findings.throughWalls.empty()) << listed(findings.throughWalls);
}

TEST(Layering, NoFilesIncludeEachOtherInACircle)
{
    const Findings findings = checkLayering(kRoot, houseTable(), kTrees);
    EXPECT_TRUE(findings.circles.empty()) << "include circles:" << listed(findings.circles);
    // Here a source and its header count as one, so this can fail while circles is empty: x.cpp on
    // y.h and y.cpp on x.h form no circle of files, yet x and y use each other.
    EXPECT_TRUE(findings.pairsAcrossRooms.empty())
        << "files of two rooms that use each other:" << listed(findings.pairsAcrossRooms);
}

TEST(Layering, NoRoomsIncludeEachOther)
{
    const Findings findings = checkLayering(kRoot, houseTable(), kTrees);
    EXPECT_TRUE(findings.roomLoops.empty()) << "rooms that use each other:" << listed(findings.roomLoops);
}

TEST(Layering, EachQmlModuleHoldsTheFilesOfOneRoom)
{
    const Findings findings = checkLayering(kRoot, houseTable(), kTrees);
    EXPECT_TRUE(findings.modulesAcrossRooms.empty())
        << "QML modules over more than one room:" << listed(findings.modulesAcrossRooms);
}

TEST(Layering, EveryViewImportsOnlyModulesItsModuleDeclares)
{
    const Findings findings = checkLayering(kRoot, houseTable(), kTrees);
    EXPECT_TRUE(findings.undeclaredImports.empty()) << "undeclared imports:" << listed(findings.undeclaredImports);
}

// The checker itself, on a small tree with one fault of each kind.
class LayeringFixture : public ::testing::Test {
protected:
    // Creates the file and its missing parent folders below the temporary folder; a second write
    // to the same path replaces the text. The unnamed ofstream closes at the end of its statement,
    // so the text is on disk before check() reads it.
    void write(const std::string& path, const std::string& text)
    {
        const fs::path file = fs::path(m_dir.path().toStdString()) / path;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    [[nodiscard]] Findings check(const std::string& table) const
    {
        // Test files have to lie under app or runner to be seen. Some tests write nothing under
        // runner, so checkLayering has to put up with a tree folder that does not exist.
        return checkLayering(fs::path(m_dir.path().toStdString()), readFloorTable(table), {"app", "runner"});
    }

    QTemporaryDir m_dir;
};

// Floors go bottom up, so app/high may use app/low and runner but not the other way round. The
// wall forbids app to include runner, which the floors alone would allow to app/high. The text
// begins with a line break and a # line, both of which the reader has to skip.
constexpr const char* kSmallTable = R"(
# two floors and a wall
floor low: app/low runner
floor high: app/high
wall app runner
)";

TEST_F(LayeringFixture, NamesTheFilesOfEachKindOfFault)
{
    write("app/low/a.h", "#include \"app/high/b.h\"\n");
    write("app/high/b.h", "#pragma once\n");
    // Both includes go down a floor. Only the first is a finding, because it crosses the wall; the
    // second is allowed.
    write("app/high/c.cpp", "#include \"runner/r.h\"\n#include \"app/low/a.h\"\n");
    write("runner/r.h", "#include <vector>\n");
    write("app/other/d.h", "");
    write("app/high/e.h", "#include \"app/high/f.h\"\n");
    write("app/high/f.h", "#include \"app/high/e.h\"\n");
    write("app/low/g.cpp", "#include \"app/low/h.h\"\n");
    write("app/low/h.cpp", "#include \"app/low/g.h\"\n");
    write("app/low/g.h", "");
    write("app/low/h.h", "");

    const Findings findings = check(kSmallTable);
    ASSERT_EQ(findings.upward.size(), 1u);
    EXPECT_EQ(findings.upward[0], "app/low/a.h [low] includes app/high/b.h [high]");
    ASSERT_EQ(findings.throughWalls.size(), 1u);
    // Compared by a part of the text, so the message may say more than the two paths.
    EXPECT_NE(findings.throughWalls[0].find("app/high/c.cpp includes runner/r.h"), std::string::npos);
    EXPECT_EQ(findings.outsideRooms, std::vector<std::string>{"app/other/d.h"});
    ASSERT_EQ(findings.circles.size(), 1u);
    EXPECT_EQ(findings.circles[0], "app/high/e.h, app/high/f.h");
    // A source and its header pair up inside one room: no finding; across rooms, one.
    EXPECT_TRUE(findings.pairsAcrossRooms.empty());
}

TEST_F(LayeringFixture, APairOfFilesJoiningTwoRoomsOfOneFloorIsNamed)
{
    write("app/low/x.h", "");
    write("app/low/x.cpp", "#include \"app/low2/y.h\"\n");
    write("app/low2/y.h", "");
    write("app/low2/y.cpp", "#include \"app/low/x.h\"\n");
    const Findings findings = check("floor low: app/low app/low2\n");
    // The pair is named without file endings, because each side is a source and its header taken
    // together.
    EXPECT_EQ(findings.pairsAcrossRooms, std::vector<std::string>{"app/low/x and app/low2/y use each other"});
    EXPECT_TRUE(findings.upward.empty());
}

TEST_F(LayeringFixture, RoomsJoinedInACircleByDifferentFilesAreNamed)
{
    // No two files include each other, yet the three rooms form a circle.
    write("app/a/one.cpp", "#include \"app/b/two.h\"\n");
    write("app/b/two.h", "");
    write("app/b/three.cpp", "#include \"app/c/four.h\"\n");
    write("app/c/four.h", "");
    write("app/c/five.cpp", "#include \"app/a/six.h\"\n");
    write("app/a/six.h", "");
    // app/d leads into the circle but nothing in the circle leads back to it, so it must not
    // appear in the finding.
    write("app/d/seven.cpp", "#include \"app/a/six.h\"\n");
    const Findings findings = check("floor one: app/a app/b app/c app/d\n");
    EXPECT_TRUE(findings.circles.empty());
    EXPECT_TRUE(findings.pairsAcrossRooms.empty());
    ASSERT_EQ(findings.roomLoops.size(), 1u);
    EXPECT_EQ(findings.roomLoops[0], "app/a, app/b, app/c: app/a/one.cpp -> app/b/two.h; "
                                     "app/b/three.cpp -> app/c/four.h; app/c/five.cpp -> app/a/six.h");
}

TEST_F(LayeringFixture, ALoopClosedOnlyByAViewIsNamed)
{
    // The includes go one way only (b on a); a's view holds b's view, closing the loop.
    write("app/a/a.h", "");
    write("app/b/b.cpp", "#include \"app/a/a.h\"\n");
    write("app/a/qml/Page.qml", "import QtQuick\n// Card { } in a comment is no use\nItem {\n    Card { }\n}\n");
    // The string holds "Page {", which would count as a use of app/a's view if the text of strings
    // were not passed over.
    write("app/b/qml/Card.qml", "import QtQuick\nItem { property string s: \"Page {\" }\n");
    // No CMakeLists.txt is written here, so Card has to be found without a module that lists it.
    const Findings findings = check("floor one: app/a app/b\n");
    EXPECT_TRUE(findings.upward.empty());
    ASSERT_EQ(findings.roomLoops.size(), 1u);
    EXPECT_EQ(findings.roomLoops[0], "app/a, app/b: app/a/qml/Page.qml -> app/b/qml/Card.qml; app/b/b.cpp -> app/a/a.h");
}

TEST_F(LayeringFixture, AViewOfAFloorAboveIsNamedWhetherUsedImportedOrAddressed)
{
    // Both modules define a Badge: Row's is the one of the module it imports.
    write("app/low/CMakeLists.txt", "qt_add_qml_module(low URI Low.Views QML_FILES qml/Row.qml parts/Badge.qml)\n");
    // The dependency carries a version, Low.Views/1.0, which has to be cut off before it can match
    // the plain URI that Big.qml imports.
    write("app/high/CMakeLists.txt",
          "qt_add_qml_module(high\n  URI High.Views\n  VERSION 1.0\n  DEPENDENCIES QtQuick Low.Views/1.0\n  QML_FILES\n"
          "    qml/Big.qml\n    qml/Tip.qml\n    qml/Badge.qml\n)\n");
    // Tip is used only as the type of a property, Big and Badge as objects; both forms count as a
    // use.
    write("app/low/qml/Row.qml", "import QtQuick\nimport High.Views\nItem { property Tip tip\n  Big {}\n  Badge {}\n}\n");
    write("app/low/parts/Badge.qml", "import QtQuick\nItem {}\n");
    // Using the lower floor is allowed, but with Row's use of Big it closes the circle expected
    // below.
    write("app/high/qml/Big.qml", "import QtQuick\nimport Low.Views\nItem { Row {} }\n");
    write("app/high/qml/Tip.qml", "import QtQuick\nItem {}\n");
    write("app/high/qml/Badge.qml", "import QtQuick\nItem {}\n");
    // C++ that names a view by its resource address uses it too.
    write("app/low/tip.cpp", "const char* const kTip = \"qrc:/High/Views/qml/Tip.qml\";\n");
    const Findings findings = check(kSmallTable);
    // The import and each view used are findings of their own, so Row.qml alone gives four lines.
    EXPECT_EQ(findings.upward, (std::vector<std::string>{
                                   "app/low/qml/Row.qml [low] imports High.Views of app/high [high]",
                                   "app/low/qml/Row.qml [low] uses app/high/qml/Badge.qml [high]",
                                   "app/low/qml/Row.qml [low] uses app/high/qml/Big.qml [high]",
                                   "app/low/qml/Row.qml [low] uses app/high/qml/Tip.qml [high]",
                                   "app/low/tip.cpp [low] names the view app/high/qml/Tip.qml [high]",
                               }));
    EXPECT_TRUE(findings.modulesAcrossRooms.empty());
    EXPECT_EQ(findings.circles, std::vector<std::string>{"app/high/qml/Big.qml, app/low/qml/Row.qml"});
    // High.Views declares what its views import; Low.Views does not.
    EXPECT_EQ(findings.undeclaredImports,
              std::vector<std::string>{
                  "app/low/qml/Row.qml imports High.Views, which Low.Views (app/low/CMakeLists.txt) does not declare"});
}

TEST_F(LayeringFixture, AModuleOverTwoRoomsIsNamed)
{
    // The module's file lies above both rooms, and its QML_FILES are paths relative to it, so the
    // rooms follow from the listed files and not from where the module is declared.
    write("app/CMakeLists.txt", "qt_add_qml_module(all URI All QML_FILES low/A.qml high/B.qml)\n");
    write("app/low/A.qml", "import All\nB {}\n");
    write("app/high/B.qml", "import QtQuick\nItem {}\n");
    const Findings findings = check(kSmallTable);
    EXPECT_EQ(findings.modulesAcrossRooms, std::vector<std::string>{"All (app/CMakeLists.txt): app/high, app/low"});
    // The use is named on its own; the import of a module over two rooms joins none.
    EXPECT_EQ(findings.upward, std::vector<std::string>{"app/low/A.qml [low] uses app/high/B.qml [high]"});
}

TEST(LayeringTable, AMalformedLineIsRefusedWithItsNumber)
{
    // In turn: a floor without rooms, a wall with one side only (on the second line), a room given
    // to two floors, and an unknown first word.
    for (const char* text : {"floor nowhere\n", "\nwall app\n", "floor a: x\nfloor b: x\n", "room x\n"}) {
        try {
            (void)readFloorTable(text);
            // Does not end the test, so the remaining texts are still tried after one was
            // accepted.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("line "), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace velmor::tests::layering
