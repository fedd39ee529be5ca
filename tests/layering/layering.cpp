#include "tests/layering/layering.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace velmor::tests::layering {
namespace fs = std::filesystem;

namespace {

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

bool under(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// The room of the longest folder that holds the path, or empty.
std::string roomOf(const FloorTable& table, const std::string& path)
{
    std::string best;
    for (const auto& [room, floor] : table.rooms) {
        if (under(path, room) && room.size() > best.size())
            best = room;
    }
    return best;
}

// A header and its source are one unit: "a/b.h" and "a/b.cpp" give "a/b".
std::string unitOf(const std::string& path)
{
    const auto dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

// Where a quoted include lives in the tree: the engine's public headers are included as
// "velmor/engine/...", everything else from the source root.
std::string resolved(const std::string& include)
{
    if (include.rfind("velmor/", 0) == 0)
        return "engine/include/" + include;
    return include;
}

using Graph = std::map<std::string, std::set<std::string>>;

// The strongly connected groups of more than one node (Tarjan, without recursion).
std::vector<std::vector<std::string>> circlesOf(const Graph& graph)
{
    std::map<std::string, int> index;
    std::map<std::string, int> low;
    std::set<std::string> onStack;
    std::vector<std::string> stack;
    std::vector<std::vector<std::string>> found;
    int counter = 0;
    for (const auto& [start, unused] : graph) {
        if (index.count(start))
            continue;
        // Frames of (node, iterator position among its successors).
        std::vector<std::pair<std::string, std::set<std::string>::const_iterator>> frames;
        auto enter = [&](const std::string& node) {
            index[node] = low[node] = counter++;
            stack.push_back(node);
            onStack.insert(node);
            static const std::set<std::string> none;
            const auto it = graph.find(node);
            frames.emplace_back(node, (it == graph.end() ? none : it->second).begin());
        };
        enter(start);
        while (!frames.empty()) {
            auto& [node, next] = frames.back();
            const auto it = graph.find(node);
            const bool more = it != graph.end() && next != it->second.end();
            if (more) {
                const std::string successor = *next++;
                if (!index.count(successor))
                    enter(successor);
                else if (onStack.count(successor))
                    low[node] = std::min(low[node], index[successor]);
                continue;
            }
            const std::string done = node;
            frames.pop_back();
            if (!frames.empty())
                low[frames.back().first] = std::min(low[frames.back().first], low[done]);
            if (low[done] == index[done]) {
                std::vector<std::string> group;
                std::string member;
                do {
                    member = stack.back();
                    stack.pop_back();
                    onStack.erase(member);
                    group.push_back(member);
                } while (member != done);
                if (group.size() > 1) {
                    std::sort(group.begin(), group.end());
                    found.push_back(std::move(group));
                }
            }
        }
    }
    return found;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const auto& part : parts)
        out += (out.empty() ? "" : ", ") + part;
    return out;
}

} // namespace

FloorTable readFloorTable(const std::string& text)
{
    FloorTable table;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        line = trimmed(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        if (line.rfind("floor ", 0) == 0) {
            const auto colon = line.find(':');
            if (colon == std::string::npos)
                throw std::runtime_error("line " + std::to_string(number) + ": a floor needs ':' before its rooms");
            table.floors.push_back(trimmed(line.substr(6, colon - 6)));
            for (const auto& room : words(line.substr(colon + 1))) {
                if (!table.rooms.emplace(room, int(table.floors.size()) - 1).second)
                    throw std::runtime_error("line " + std::to_string(number) + ": room " + room + " is on two floors");
            }
        } else if (line.rfind("wall ", 0) == 0) {
            const auto sides = words(line.substr(5));
            if (sides.size() != 2)
                throw std::runtime_error("line " + std::to_string(number) + ": a wall names two folders");
            table.walls.emplace_back(sides[0], sides[1]);
        } else {
            throw std::runtime_error("line " + std::to_string(number) + ": neither a floor nor a wall");
        }
    }
    return table;
}

Findings checkLayering(const fs::path& root, const FloorTable& table, const std::vector<std::string>& trees)
{
    static const std::regex includeLine(R"re(^\s*#\s*include\s+"([^"]+)")re");
    Findings findings;
    Graph files;
    Graph units;
    Graph rooms;
    // One include that joins each ordered pair of rooms, to name in a loop's finding.
    std::map<std::pair<std::string, std::string>, std::string> roomJoins;
    for (const auto& tree : trees) {
        if (!fs::exists(root / tree))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / tree)) {
            const auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                continue;
            const std::string file = fs::relative(entry.path(), root).generic_string();
            const std::string room = roomOf(table, file);
            if (room.empty()) {
                findings.outsideRooms.push_back(file);
                continue;
            }
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                std::smatch match;
                if (!std::regex_search(line, match, includeLine))
                    continue;
                const std::string target = resolved(match[1].str());
                if (!fs::exists(root / target))
                    continue;
                const std::string targetRoom = roomOf(table, target);
                if (targetRoom.empty()) {
                    findings.outsideRooms.push_back(target + " (included by " + file + ")");
                    continue;
                }
                const int from = table.rooms.at(room);
                const int to = table.rooms.at(targetRoom);
                if (to > from)
                    findings.upward.push_back(file + " [" + table.floors[from] + "] includes " + target + " ["
                                              + table.floors[to] + "]");
                for (const auto& [first, second] : table.walls) {
                    if (under(file, first) && under(target, second))
                        findings.throughWalls.push_back(file + " includes " + target + " through the wall " + first
                                                        + " | " + second);
                }
                files[file].insert(target);
                if (room != targetRoom) {
                    rooms[room].insert(targetRoom);
                    roomJoins.emplace(std::make_pair(room, targetRoom), file + " -> " + target);
                }
                if (unitOf(file) != unitOf(target))
                    units[unitOf(file)].insert(unitOf(target));
            }
        }
    }
    for (const auto& group : circlesOf(files))
        findings.circles.push_back(joined(group));
    for (const auto& [unit, targets] : units) {
        for (const auto& target : targets) {
            const auto back = units.find(target);
            if (unit < target && back != units.end() && back->second.count(unit)
                && roomOf(table, unit) != roomOf(table, target))
                findings.pairsAcrossRooms.push_back(unit + " and " + target + " include each other");
        }
    }
    for (const auto& group : circlesOf(rooms)) {
        std::string joins;
        for (const auto& from : group) {
            for (const auto& to : group) {
                const auto join = roomJoins.find({from, to});
                if (join != roomJoins.end())
                    joins += (joins.empty() ? "" : "; ") + join->second;
            }
        }
        findings.roomLoops.push_back(joined(group) + ": " + joins);
    }
    std::sort(findings.outsideRooms.begin(), findings.outsideRooms.end());
    findings.outsideRooms.erase(std::unique(findings.outsideRooms.begin(), findings.outsideRooms.end()),
                                findings.outsideRooms.end());
    return findings;
}

} // namespace velmor::tests::layering
