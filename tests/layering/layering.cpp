/*
 * Checks a source tree against a table of floors, rooms and walls, and gathers what breaks its
 * rules as lines of text. The table's text is parsed first, and its order gives each room a floor
 * number. The check then collects the QML modules and the views by name, since a QML file can be
 * judged only once these are known. After that it turns each include, import and named view into a
 * use between two rooms. The same uses fill graphs of files, units and rooms, which are searched
 * for circles once the sources have been read.
 */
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

// Strips "\r" as well, so a table saved with Windows line ends reads the same. Text of nothing but
// blanks gives an empty string.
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

// Strictly below the folder: the character after the folder's name must be "/", so
// "app/store2/x.h" is not under "app/store", and a folder is not under itself. The size test comes
// first and keeps the index in range.
bool under(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// The room of the longest folder that holds the path, or empty.
std::string roomOf(const FloorTable& table, const std::string& path)
{
    // Rooms may lie inside one another: with rooms "app" and "app/store", "app/store/x.h" belongs
    // to "app/store". The longest name wins, whatever the order of the table.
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
    // For example "velmor/engine/x.h" becomes "engine/include/velmor/engine/x.h", a path that can
    // be looked up from the root and matched against the rooms.
    if (include.rfind("velmor/", 0) == 0)
        return "engine/include/" + include;
    return include;
}

using Graph = std::map<std::string, std::set<std::string>>;

// The strongly connected groups of more than one node (Tarjan, without recursion).
std::vector<std::vector<std::string>> circlesOf(const Graph& graph)
{
    // index numbers the nodes in the order they are first met; low is the smallest index a node is
    // known to reach among those still on the stack. For a -> b, b -> a and b -> c, the indexes
    // are 0, 1 and 2. b sees a on the stack and gets low 0, c closes alone at 2, and a closes with
    // b as the group "a, b".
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
        // Does what the start of a recursive call would. A node that is used but uses nothing has
        // no entry in the graph, so its frame gets an iterator of the static empty set, which the
        // loop does not compare or follow.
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
            // These are references into the last frame. enter() may move the frames when the
            // vector grows, so neither is touched after it is called.
            auto& [node, next] = frames.back();
            const auto it = graph.find(node);
            const bool more = it != graph.end() && next != it->second.end();
            if (more) {
                // Copied and stepped past before enter() adds a frame: on coming back to this
                // node, the walk goes on with the next successor.
                const std::string successor = *next++;
                if (!index.count(successor))
                    enter(successor);
                else if (onStack.count(successor))
                    low[node] = std::min(low[node], index[successor]);
                continue;
            }
            // A copy, since pop_back destroys the frame that node refers to.
            const std::string done = node;
            frames.pop_back();
            // Hands the result to the node that entered this one, as a return from recursion
            // would. Without it a circle longer than two nodes could be split.
            if (!frames.empty())
                low[frames.back().first] = std::min(low[frames.back().first], low[done]);
            // A node that reaches nothing older than itself is the first met of its group, and the
            // group is whatever lies on the stack from it upwards.
            if (low[done] == index[done]) {
                std::vector<std::string> group;
                std::string member;
                do {
                    member = stack.back();
                    stack.pop_back();
                    onStack.erase(member);
                    group.push_back(member);
                } while (member != done);
                // A node alone is no circle, and a file that names itself is not reported here
                // either. Sorting makes the text independent of where the walk entered the group.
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

// Reads lines of the form "floor name: room room" and "wall folder folder"; "#" starts a comment.
// Floors are numbered from 0 in the order written, the lowest first, and checkLayering compares
// these numbers. Any other line throws with its number, so a mistyped rule cannot pass as no rule.
FloorTable readFloorTable(const std::string& text)
{
    FloorTable table;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Counts blank and comment lines too, so that the number in an error is the line's place
        // in the text.
        ++number;
        line = trimmed(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        if (line.rfind("floor ", 0) == 0) {
            const auto colon = line.find(':');
            if (colon == std::string::npos)
                throw std::runtime_error("line " + std::to_string(number) + ": a floor needs ':' before its rooms");
            // 6 is the length of "floor ". From "floor base: core util" come the name "base" and
            // the rooms core and util, both with the index of the floor just added.
            table.floors.push_back(trimmed(line.substr(6, colon - 6)));
            for (const auto& room : words(line.substr(colon + 1))) {
                // emplace refuses a room that is already there, so a room has exactly one floor.
                // Naming it twice on the same line throws as well.
                if (!table.rooms.emplace(room, int(table.floors.size()) - 1).second)
                    throw std::runtime_error("line " + std::to_string(number) + ": room " + room + " is on two floors");
            }
        } else if (line.rfind("wall ", 0) == 0) {
            const auto sides = words(line.substr(5));
            if (sides.size() != 2)
                throw std::runtime_error("line " + std::to_string(number) + ": a wall names two folders");
            // A wall has a direction: files under the first folder may not use the second. Closing
            // both ways takes two lines.
            table.walls.emplace_back(sides[0], sides[1]);
        } else {
            throw std::runtime_error("line " + std::to_string(number) + ": neither a floor nor a wall");
        }
    }
    return table;
}

namespace {

// A file that cannot be opened reads as empty text.
std::string textOf(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text without its comments and string literals, so that neither names a type.
std::string codeOf(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The loop stops on the line's end, which the outer loop then steps over, so it is written
        // again here: the search for imports needs a line break before each import but the first.
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n')
                ++i;
            out += '\n';
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            // An unclosed comment drops the rest of the text. Otherwise i is left on the closing
            // "/", and the blank keeps the words on either side apart.
            const auto close = text.find("*/", i + 2);
            i = close == std::string::npos ? text.size() : close + 1;
            out += ' ';
        } else if (c == '"' || c == '\'' || c == '`') {
            // A backslash skips the character after it, so an escaped quote does not end the
            // literal. The empty pair left in its place means that an import of a quoted folder is
            // not taken for a module.
            for (++i; i < text.size() && text[i] != c; ++i) {
                if (text[i] == '\\')
                    ++i;
            }
            out += "\"\"";
        } else {
            out += c;
        }
    }
    return out;
}

struct QmlModule {
    std::string uri;
    // The CMakeLists.txt that declares it.
    std::string declaredIn;
    // Holds a room's name, or the file's path with "(in no room)" when the table has no room for
    // it; a reader must therefore look an entry up before using it as a room.
    std::set<std::string> rooms;
    // The files it lists, and the modules it declares it depends on or imports.
    std::set<std::string> files;
    // URIs without a version, as they are compared with the bare names in import lines.
    std::set<std::string> declared;
};

// The QML modules that the CMakeLists.txt files below `trees` declare, by URI, each with the
// rooms of the files it lists (velmor_add_views declares a module of views as well).
std::map<std::string, QmlModule> qmlModulesOf(const fs::path& root, const FloorTable& table,
                                              const std::vector<std::string>& trees)
{
    // Takes the arguments up to the first closing parenthesis.
    static const std::regex block(R"re((qt_add_qml_module|velmor_add_views)\s*\(([^)]*)\))re");
    static const std::regex fileWord(R"re(^[A-Za-z0-9_./-]+\.(qml|js|h|cpp)$)re");
    static const std::regex keywordWord(R"re(^[A-Z][A-Z_]+$)re");
    std::map<std::string, QmlModule> modules;
    for (const auto& tree : trees) {
        if (!fs::exists(root / tree))
            continue;
        // The tree's own CMakeLists.txt is put first and left out of the walk below, so its
        // modules are not read twice.
        std::vector<fs::path> lists;
        if (fs::exists(root / tree / "CMakeLists.txt"))
            lists.push_back(root / tree / "CMakeLists.txt");
        for (const auto& entry : fs::recursive_directory_iterator(root / tree)) {
            if (entry.is_regular_file() && entry.path().filename() == "CMakeLists.txt"
                && entry.path().parent_path() != root / tree)
                lists.push_back(entry.path());
        }
        for (const auto& list : lists) {
            const std::string folder = fs::relative(list.parent_path(), root).generic_string();
            const std::string text = textOf(list);
            for (auto it = std::sregex_iterator(text.begin(), text.end(), block); it != std::sregex_iterator(); ++it) {
                const auto parts = words((*it)[2].str());
                QmlModule module;
                module.declaredIn = fs::relative(list, root).generic_string();
                // The last word in capitals, which governs the words after it until the next one.
                // A word shaped like a file name counts as a file under any keyword other than
                // those tested before it.
                std::string keyword;
                for (std::size_t i = 0; i < parts.size(); ++i) {
                    if (std::regex_match(parts[i], keywordWord)) {
                        keyword = parts[i];
                    } else if (keyword == "URI") {
                        module.uri = parts[i];
                    } else if (keyword == "DEPENDENCIES" || keyword == "IMPORTS") {
                        module.declared.insert(parts[i].substr(0, parts[i].find('/')));
                    } else if (std::regex_match(parts[i], fileWord)) {
                        // Paths are written from the folder of the CMakeLists.txt. Normalising
                        // matters for "../": "../common/X.qml" listed in "app/store" is
                        // "app/common/X.qml", and may so bring a second room into the module.
                        const std::string file = (fs::path(folder) / parts[i]).lexically_normal().generic_string();
                        const std::string room = roomOf(table, file);
                        module.rooms.insert(room.empty() ? file + " (in no room)" : room);
                        module.files.insert(file);
                    }
                }
                // A block without a URI is left out, as nothing could import it by name. When a
                // URI is declared again, the later block takes the earlier one's place.
                if (!module.uri.empty())
                    modules[module.uri] = std::move(module);
            }
        }
    }
    return modules;
}

// The view file a resource path ("Velmor/Store/qml/StorePage.qml") stands for: a module's
// files lie under the path of its URI, each at its path from its CMakeLists.txt's folder.
std::string viewOfAddress(const std::map<std::string, QmlModule>& modules, const std::string& address)
{
    for (const auto& [uri, module] : modules) {
        std::string prefix = uri;
        std::replace(prefix.begin(), prefix.end(), '.', '/');
        // The closing slash keeps the URI Velmor.Store from claiming addresses under
        // "Velmor/StoreAdmin/".
        prefix += '/';
        if (address.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string file = (fs::path(module.declaredIn).parent_path() / address.substr(prefix.size()))
                                     .lexically_normal()
                                     .generic_string();
        // One URI may begin another, as Velmor does Velmor.Store, so a module that does not list
        // the file lets the search go on. The result is empty when no module lists it.
        if (module.files.count(file))
            return file;
    }
    return {};
}

} // namespace

// The trees are paths from the root, and one that does not exist is skipped. Findings are returned
// as text for the caller to judge; a use is recorded even when it breaks a rule, so one include
// can show up in several lists.
Findings checkLayering(const fs::path& root, const FloorTable& table, const std::vector<std::string>& trees)
{
    static const std::regex includeLine(R"re(^\s*#\s*include\s+"([^"]+)")re");
    static const std::regex importLine(R"re((^|\n)\s*import\s+([A-Za-z][A-Za-z0-9_.]*))re");
    // A view named where an object is made (`Name {`) or a property is typed (`property Name x`,
    // `list<Name>`).
    static const std::regex typeUse(R"re((^|[^A-Za-z0-9_.])([A-Z][A-Za-z0-9_]*)(\s*\{|\s*>))re");
    // Catches types with a capital only, so built-in ones such as int or string are passed over.
    static const std::regex propertyType(R"re(\bproperty\s+([A-Z][A-Za-z0-9_]*)\s)re");
    static const std::regex viewAddress(R"re(qrc:/([A-Za-z0-9_./-]+\.qml))re");
    Findings findings;
    Graph files;
    Graph units;
    Graph rooms;
    // One use that joins each ordered pair of rooms, to name in a loop's finding.
    std::map<std::pair<std::string, std::string>, std::string> roomJoins;
    const auto modules = qmlModulesOf(root, table, trees);
    // Points into modules, which is const and lives as long as this function, so the pointers stay
    // good and can be compared to tell modules apart.
    std::map<std::string, const QmlModule*> moduleOfFile;
    for (const auto& [uri, module] : modules) {
        for (const auto& file : module.files)
            moduleOfFile[file] = &module;
    }
    for (const auto& [uri, module] : modules) {
        if (module.rooms.size() > 1) {
            std::vector<std::string> held(module.rooms.begin(), module.rooms.end());
            findings.modulesAcrossRooms.push_back(uri + " (" + module.declaredIn + "): " + joined(held));
        }
    }

    // One use of `target` (in `targetRoom`) by `file` (in `room`); `what` says how, for the
    // findings ("includes app/x.h", "uses app/x/View.qml", "imports Velmor.X of app/x").
    auto use = [&](const std::string& file, const std::string& room, const std::string& target,
                   const std::string& targetRoom, const std::string& what, bool fileUse) {
        // at() throws for a room the table does not have, so callers must pass rooms that are in
        // it.
        const int from = table.rooms.at(room);
        const int to = table.rooms.at(targetRoom);
        // With core on floor 0 and app on floor 1, a file of core that includes one of app goes
        // from 0 to 1 and is reported. Uses within one floor or downwards are not.
        if (to > from)
            findings.upward.push_back(file + " [" + table.floors[from] + "] " + what + " [" + table.floors[to] + "]");
        for (const auto& [first, second] : table.walls) {
            // The second side may also be a single file, which under() alone would not match.
            if (under(file, first) && (under(target, second) || target == second))
                findings.throughWalls.push_back(file + " " + what + " through the wall " + first + " | " + second);
        }
        if (room != targetRoom) {
            rooms[room].insert(targetRoom);
            // emplace keeps the first use found for a pair of rooms. As the sources are sorted, a
            // loop is explained by the same example on every run.
            roomJoins.emplace(std::make_pair(room, targetRoom), file + " -> " + target);
        }
        // An import of a module names its CMakeLists.txt as the target. That joins rooms but is no
        // edge between source files.
        if (!fileUse)
            return;
        files[file].insert(target);
        // A source that includes its own header stays within its unit and adds no edge.
        if (unitOf(file) != unitOf(target))
            units[unitOf(file)].insert(unitOf(target));
    };

    // Every view of the trees by its type name (its file's name).
    std::map<std::string, std::vector<std::string>> views;
    // This pass must end before any file is judged: a QML file may name a view that comes later in
    // the order.
    std::vector<std::pair<fs::path, std::string>> sources;
    for (const auto& tree : trees) {
        if (!fs::exists(root / tree))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / tree)) {
            const auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp" && extension != ".qml"))
                continue;
            const std::string file = fs::relative(entry.path(), root).generic_string();
            if (extension == ".qml")
                views[entry.path().stem().string()].push_back(file);
            sources.emplace_back(entry.path(), file);
        }
    }
    // Directory iteration has no fixed order; sorting gives the findings the same order on each
    // run.
    std::sort(sources.begin(), sources.end());

    for (const auto& [path, file] : sources) {
        const std::string room = roomOf(table, file);
        if (room.empty()) {
            findings.outsideRooms.push_back(file);
            continue;
        }
        if (path.extension() == ".qml") {
            const std::string code = codeOf(textOf(path));
            const auto own = moduleOfFile.find(file);
            // The modules whose views the file can name beside its folder's: those it imports
            // (its own module too, only when it imports it).
            std::set<const QmlModule*> reached;
            for (auto it = std::sregex_iterator(code.begin(), code.end(), importLine); it != std::sregex_iterator();
                 ++it) {
                // Modules that the trees do not declare, such as Qt's own, are not in the map and
                // are passed over.
                const auto module = modules.find((*it)[2].str());
                if (module == modules.end())
                    continue;
                reached.insert(&module->second);
                // Asked only of a file that some module lists, and not for an import of its own
                // module.
                if (own != moduleOfFile.end() && own->second->uri != module->first
                    && !own->second->declared.count(module->first))
                    findings.undeclaredImports.push_back(file + " imports " + module->first + ", which " + own->second->uri
                                                         + " (" + own->second->declaredIn + ") does not declare");
                // A module of one room joins the two rooms; one of several is named on its own.
                if (module->second.rooms.size() != 1)
                    continue;
                // The single entry may be the "(in no room)" text, which use() could not look up.
                const std::string targetRoom = *module->second.rooms.begin();
                if (!table.rooms.count(targetRoom))
                    continue;
                use(file, room, module->second.declaredIn, targetRoom,
                    "imports " + module->first + " of " + targetRoom, false);
            }
            // A set, so a view that is written many times in a file counts as one use.
            std::set<std::string> named;
            for (auto it = std::sregex_iterator(code.begin(), code.end(), typeUse); it != std::sregex_iterator(); ++it)
                named.insert((*it)[2].str());
            for (auto it = std::sregex_iterator(code.begin(), code.end(), propertyType); it != std::sregex_iterator();
                 ++it)
                named.insert((*it)[1].str());
            const std::string folder = fs::path(file).parent_path().generic_string();
            for (const auto& name : named) {
                const auto found = views.find(name);
                if (found == views.end() || name == path.stem().string())
                    continue;
                // A view of the file's own folder comes first, as QML looks there first; then
                // one of the modules the file reaches; a name that several of those (or, when
                // none does, several folders) define is not guessed at.
                std::vector<std::string> candidates;
                for (const auto& view : found->second) {
                    if (fs::path(view).parent_path().generic_string() == folder)
                        candidates = {view};
                }
                if (candidates.empty()) {
                    for (const auto& view : found->second) {
                        const auto holder = moduleOfFile.find(view);
                        if (holder != moduleOfFile.end() && reached.count(holder->second))
                            candidates.push_back(view);
                    }
                }
                if (candidates.empty())
                    candidates = found->second;
                if (candidates.size() != 1)
                    continue;
                const std::string& target = candidates.front();
                const std::string targetRoom = roomOf(table, target);
                // Nothing is lost by skipping it: the view is itself among the sources and is
                // listed as outside the rooms there.
                if (targetRoom.empty())
                    continue;
                use(file, room, target, targetRoom, "uses " + target, true);
            }
            continue;
        }
        // Read as written and not through codeOf, which would empty the quoted paths that are
        // looked for here.
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            std::smatch match;
            // A view named by its resource address ("qrc:/Velmor/Store/qml/StorePage.qml") is
            // used as much as an included header.
            for (auto it = std::sregex_iterator(line.begin(), line.end(), viewAddress); it != std::sregex_iterator();
                 ++it) {
                const std::string target = viewOfAddress(modules, (*it)[1].str());
                const std::string targetRoom = target.empty() ? std::string() : roomOf(table, target);
                if (!targetRoom.empty())
                    use(file, room, target, targetRoom, "names the view " + target, true);
            }
            if (!std::regex_search(line, match, includeLine))
                continue;
            const std::string target = resolved(match[1].str());
            // Includes that cannot be found from the root take no part in the check.
            if (!fs::exists(root / target))
                continue;
            const std::string targetRoom = roomOf(table, target);
            if (targetRoom.empty()) {
                // The target may lie outside the trees and so never be visited itself, hence the
                // note of who includes it.
                findings.outsideRooms.push_back(target + " (included by " + file + ")");
                continue;
            }
            use(file, room, target, targetRoom, "includes " + target, true);
        }
    }
    for (const auto& group : circlesOf(files))
        findings.circles.push_back(joined(group));
    for (const auto& [unit, targets] : units) {
        for (const auto& target : targets) {
            // Catches what the circles of files cannot: a.cpp including b.h while b.cpp includes
            // a.h is no circle of files, yet a and b need each other. The test unit < target
            // reports a pair once instead of from both sides, and units of the same room may lean
            // on each other.
            const auto back = units.find(target);
            if (unit < target && back != units.end() && back->second.count(unit)
                && roomOf(table, unit) != roomOf(table, target))
                findings.pairsAcrossRooms.push_back(unit + " and " + target + " use each other");
        }
    }
    for (const auto& group : circlesOf(rooms)) {
        std::string joins;
        // Tries each ordered pair of the group, as a loop of three rooms need not have a direct
        // use between every two of them.
        for (const auto& from : group) {
            for (const auto& to : group) {
                const auto join = roomJoins.find({from, to});
                if (join != roomJoins.end())
                    joins += (joins.empty() ? "" : "; ") + join->second;
            }
        }
        findings.roomLoops.push_back(joined(group) + ": " + joins);
    }
    // unique removes only neighbours that are equal, so the sort must come first. A repeat arises
    // when a file includes the same target twice.
    std::sort(findings.outsideRooms.begin(), findings.outsideRooms.end());
    findings.outsideRooms.erase(std::unique(findings.outsideRooms.begin(), findings.outsideRooms.end()),
                                findings.outsideRooms.end());
    return findings;
}

} // namespace velmor::tests::layering
