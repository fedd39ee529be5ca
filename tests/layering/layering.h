#pragma once
// Reads the floors of the house (floors.txt beside this file), every quoted include and view
// address ("qrc:/Velmor/Store/qml/StorePage.qml") of the source trees, and every view's
// module imports and uses of other views (a view is a .qml file; the QML modules are read
// from each CMakeLists.txt's qt_add_qml_module and velmor_add_views), and names
// what breaks them: a file outside every room, an include, import or view use of a floor
// above, one through a wall, files that use each other in a circle, two rooms joined by a
// pair of files that use each other, rooms that use each other in a circle (directly or
// through others), whatever mix of includes and views does it, a QML module whose files
// lie in more than one room, and a view importing a module of the tree that its own module
// does not declare (DEPENDENCIES or IMPORTS).
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velmor::tests::layering {

struct FloorTable {
    // Floor names, bottom up.
    std::vector<std::string> floors;
    // Room folder -> index into floors.
    std::map<std::string, int> rooms;
    // Files under `first` never include files under `second`.
    std::vector<std::pair<std::string, std::string>> walls;
};

// Throws std::runtime_error naming the line of a table it cannot read.
[[nodiscard]] FloorTable readFloorTable(const std::string& text);

struct Findings {
    std::vector<std::string> outsideRooms;
    std::vector<std::string> upward;
    std::vector<std::string> throughWalls;
    std::vector<std::string> circles;
    std::vector<std::string> pairsAcrossRooms;
    // Each circle of rooms, as "room a, room b: file -> include; ..." with one include that
    // joins each pair of rooms in the circle.
    std::vector<std::string> roomLoops;
    // Each QML module holding files of more than one room, as "URI (CMakeLists): rooms".
    std::vector<std::string> modulesAcrossRooms;
    // Each import of one of the tree's modules that the importing view's module does not
    // declare, as "view imports URI, which URI (CMakeLists) does not declare".
    std::vector<std::string> undeclaredImports;
};

// Checks the files below each of `trees` (folders relative to `root`).
[[nodiscard]] Findings checkLayering(const std::filesystem::path& root, const FloorTable& table,
                                     const std::vector<std::string>& trees);

} // namespace velmor::tests::layering
