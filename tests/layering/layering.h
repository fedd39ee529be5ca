#pragma once
// Reads the floors of the house (floors.txt beside this file) and every quoted include of
// the source trees, and names what breaks them: a file outside every room, an include of a
// floor above, an include through a wall, files that include each other in a circle, two
// rooms joined by a pair of files that include each other, and rooms that include each other
// in a circle (directly or through others), whatever files do it.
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
};

// Checks the files below each of `trees` (folders relative to `root`).
[[nodiscard]] Findings checkLayering(const std::filesystem::path& root, const FloorTable& table,
                                     const std::vector<std::string>& trees);

} // namespace velmor::tests::layering
