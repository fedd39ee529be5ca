// Keeps ARCHITECTURE.md a map of the house as floors.txt builds it: its floors table lists
// the floors top floor first with every room of each on a line of its own, each room's
// CMakeLists.txt opens with the room's account (what it owns, its seams, its bounds), and
// every file the map names is in the tree.
#include "tests/layering/layering.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace velmor::tests::layering {
namespace {

namespace fs = std::filesystem;

const fs::path kRoot(velmor::test::paths::sourceRoot());

std::string fileText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string cellText(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t`");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t`");
    return text.substr(first, last - first + 1);
}

struct DrawnFloor {
    std::string name;
    std::set<std::string> rooms;
};

// The rows of the table under "## The floors": | floor | `room` | what it holds |, the floor
// left empty on the rows after a floor's first.
std::vector<DrawnFloor> drawnFloors(const std::string& map)
{
    std::vector<DrawnFloor> floors;
    const auto section = map.find("\n## The floors");
    if (section == std::string::npos)
        return floors;
    std::istringstream lines(map.substr(section + 1));
    std::string line;
    bool inTable = false;
    std::getline(lines, line); // the heading
    while (std::getline(lines, line)) {
        if (line.rfind("## ", 0) == 0)
            break;
        if (line.rfind("| floor |", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable)
            continue;
        if (line.rfind("|", 0) != 0)
            break;
        if (line.rfind("|---", 0) == 0)
            continue;
        std::vector<std::string> cells;
        std::string cell;
        std::istringstream row(line.substr(1));
        while (std::getline(row, cell, '|'))
            cells.push_back(cellText(cell));
        if (cells.size() < 3)
            continue;
        if (!cells[0].empty() || floors.empty())
            floors.push_back({cells[0], {}});
        floors.back().rooms.insert(cells[1]);
    }
    return floors;
}

std::string roomList(const std::set<std::string>& names)
{
    std::string out;
    for (const auto& name : names)
        out += (out.empty() ? "" : ", ") + name;
    return out;
}

TEST(HouseMap, TheFloorsTableDrawsEveryFloorAndRoomOfTheTableTopFloorFirst)
{
    const FloorTable table = readFloorTable(fileText(kRoot / "tests/layering/floors.txt"));
    const std::vector<DrawnFloor> drawn = drawnFloors(fileText(kRoot / "ARCHITECTURE.md"));

    std::vector<std::string> expectedOrder(table.floors.rbegin(), table.floors.rend());
    std::vector<std::string> drawnOrder;
    for (const DrawnFloor& floor : drawn)
        drawnOrder.push_back(floor.name);
    EXPECT_EQ(drawnOrder, expectedOrder);

    std::map<std::string, std::set<std::string>> roomsOf;
    for (const auto& [room, floor] : table.rooms)
        roomsOf[table.floors[static_cast<std::size_t>(floor)]].insert(room);
    for (const DrawnFloor& floor : drawn)
        EXPECT_EQ(roomList(floor.rooms), roomList(roomsOf[floor.name])) << "floor " << floor.name;
}

TEST(HouseMap, EveryRoomsCMakeListsOpensWithItsAccount)
{
    const FloorTable table = readFloorTable(fileText(kRoot / "tests/layering/floors.txt"));
    std::vector<std::string> missing;
    for (const auto& [room, floor] : table.rooms) {
        std::istringstream lines(fileText(kRoot / room / "CMakeLists.txt"));
        std::string opening;
        std::string line;
        while (std::getline(lines, line) && line.rfind("#", 0) == 0)
            opening += line + "\n";
        const bool owns = opening.size() > 2;
        const bool seams = opening.find("# Seams:") != std::string::npos;
        const bool bounds = opening.find("# Bounds:") != std::string::npos;
        if (!owns || !seams || !bounds)
            missing.push_back(room + (owns ? "" : " (no opening comment)") + (seams ? "" : " (no Seams:)")
                              + (bounds ? "" : " (no Bounds:)"));
    }
    std::string listed;
    for (const auto& room : missing)
        listed += "\n  " + room;
    EXPECT_TRUE(missing.empty()) << "rooms without their account:" << listed;
}

TEST(HouseMap, EveryFileAndFolderTheMapNamesIsInTheTree)
{
    const std::string map = fileText(kRoot / "ARCHITECTURE.md");
    // A name in backticks that reads as a path of the tree: folders end in "/", files carry
    // one of the tree's endings.
    const std::regex named("`([a-z][A-Za-z0-9_./-]*(/|\\.h|\\.txt|\\.cmake|\\.cpp|\\.sh|\\.py))`");
    std::vector<std::string> absent;
    std::size_t seen = 0;
    for (auto it = std::sregex_iterator(map.begin(), map.end(), named); it != std::sregex_iterator(); ++it) {
        const std::string path = (*it)[1].str();
        if (path.find('/') == std::string::npos)
            continue;
        ++seen;
        if (!fs::exists(kRoot / path))
            absent.push_back(path);
    }
    ASSERT_GT(seen, 0u) << "the map names no path at all";
    std::string listed;
    for (const auto& path : absent)
        listed += "\n  " + path;
    EXPECT_TRUE(absent.empty()) << "named by ARCHITECTURE.md but not in the tree:" << listed;
}

} // namespace
} // namespace velmor::tests::layering
