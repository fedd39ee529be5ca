// The node catalogue: loading and grouping, staleness, the stored list before any host
// answered, the selection and its persistence, the re-check after a reload, the reload when
// the country arrives during a load, region names and region data.
#include "tests/connection/node_harness.h"
#include "tests/support/test_paths.h"

#include "app/connection/model/node_list_reader.h"
#include "app/foundation/config/remote_config.h"

#include <QFile>

#include <random>

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// A node without an id gives an empty string instead of being skipped, so the result has one entry
// per node and a comparison also notices nodes that should not be there.
std::vector<std::string> idsOf(const NodeList& nodes)
{
    std::vector<std::string> ids;
    for (const Node& node : nodes)
        ids.push_back(node.id.value_or(QString()).toStdString());
    return ids;
}

// A missing type, a missing region and an empty list all give an empty vector. An expectation of
// {} therefore covers the three alike; a test that must tell them apart has to look at keys().
std::vector<std::string> idsIn(const NodeGroups& groups, const char* type, const char* region)
{
    const RegionNodes* regions = groups.find(QString::fromUtf8(type));
    const NodeList* list = regions ? regions->find(QString::fromUtf8(region)) : nullptr;
    return list ? idsOf(*list) : std::vector<std::string>{};
}

// The lambdas put into chooseRegionSilently are plain functions that return this task, not
// coroutines. Their bodies run in full at the call, so they may record into a test's locals by
// reference without those references living on in a coroutine frame.
QCoro::Task<void> nothingToChoose()
{
    co_return;
}

// Works on its own copy of the item, so one base item can serve several variants. An existing key
// is overwritten and a new one is added.
Json withField(Json item, const char* key, Json value)
{
    item[key] = std::move(value);
    return item;
}

// Ten items go in and seven come out as nodes. The bare string, id 6 without a region and id 7
// without a type are dropped; ids 5 and 8 go to the disabled groups; the other five stay usable.
TEST(NodeGrouping, TypeThenRegionInListOrder)
{
    Json items = Json::array();
    items.push_back(nodeItem("1", "vip", "jp"));
    items.push_back(nodeItem("2", "free", "us"));
    items.push_back(nodeItem("3", "vip", "sg"));
    items.push_back(nodeItem("4", "vip", "jp"));
    items.push_back(withField(nodeItem("5", "free", "us"), "disable", "true"));
    items.push_back("not a node");
    items.push_back(Json{{"type", "free"}, {"id", "6"}});
    items.push_back(Json{{"region", "jp"}, {"id", "7"}});
    items.push_back(withField(nodeItem("8", "regular", "hk"), "status", "offline"));
    // The mode has precedence over the type: this item says "regular" but ends up as the third
    // node of vip/jp, behind ids 1 and 4.
    items.push_back(withField(nodeItem("9", "regular", "jp"), "mode", "vip"));

    const GroupedNodes grouped = groupNodeList(items);
    // The keys come in the order in which a type first has a usable node: vip from item 1, then
    // free from item 2. The type "regular" is absent here, because one of its items is offline and
    // the other moved to vip.
    EXPECT_EQ(grouped.nodes.keys(), (QStringList{QStringLiteral("vip"), QStringLiteral("free")}));
    EXPECT_EQ(grouped.nodes.find(QStringLiteral("vip"))->keys(), (QStringList{QStringLiteral("jp"), QStringLiteral("sg")}));
    EXPECT_EQ(idsIn(grouped.nodes, "vip", "jp"), (std::vector<std::string>{"1", "4", "9"}));
    EXPECT_EQ(idsIn(grouped.nodes, "free", "us"), (std::vector<std::string>{"2"}));
    EXPECT_EQ(grouped.disabledNodes.keys(), (QStringList{QStringLiteral("free"), QStringLiteral("regular")}));
    EXPECT_EQ(idsIn(grouped.disabledNodes, "free", "us"), (std::vector<std::string>{"5"}));
    EXPECT_EQ(idsIn(grouped.disabledNodes, "regular", "hk"), (std::vector<std::string>{"8"}));
    // The codes form a sorted set over usable and disabled nodes together; hk is in it although
    // its single node is offline.
    EXPECT_EQ(grouped.regionCodes, (std::set<QString>{QStringLiteral("hk"), QStringLiteral("jp"), QStringLiteral("sg"),
                                                       QStringLiteral("us")}));
}

// The groups as comparable JSON: type, region, each node in its record form, then the
// region codes.
Json groupsForm(const GroupedNodes& grouped)
{
    // Types and regions become arrays of records instead of object members. Two results then
    // compare equal only when the order of the groups agrees too, and a group with no nodes still
    // shows up as an entry.
    const auto form = [](const NodeGroups& groups) {
        Json types = Json::array();
        for (const auto& [type, regions] : groups) {
            Json byRegion = Json::array();
            for (const auto& [region, nodes] : regions) {
                Json list = Json::array();
                for (const Node& node : nodes)
                    list.push_back(node.toJson());
                byRegion.push_back(Json{{"region", toUtf8String(region)}, {"nodes", std::move(list)}});
            }
            types.push_back(Json{{"type", toUtf8String(type)}, {"regions", std::move(byRegion)}});
        }
        return types;
    };
    Json codes = Json::array();
    for (const QString& code : grouped.regionCodes)
        codes.push_back(toUtf8String(code));
    return Json{{"nodes", form(grouped.nodes)}, {"disabled", form(grouped.disabledNodes)}, {"codes", codes}};
}

Json fixtureNodes()
{
    QFile fixture(QString::fromUtf8(velmor::test::paths::nodesFixture()));
    // A failed open is only recorded here and does not stop the function. The parse below then
    // gets an empty text and throws, so a missing fixture ends the calling test instead of giving
    // it an empty list.
    EXPECT_TRUE(fixture.open(QIODevice::ReadOnly));
    return Json::parse(fixture.readAll().toStdString())["nodes"];
}

// One reply for the list readers, with whether a list is expected to be taken out of it while it
// is read.
struct ReaderCase {
    const char* name;
    std::string reply;
    // True as soon as a list at data.node_list was read, even when a later value with the same key
    // replaces it. So it can be true for a reply whose parsed form holds no list in the end.
    bool taken;
};

// Replies with a list in every place and form the readers tell apart.
std::vector<ReaderCase> readerCases(const std::string& fixtureReply)
{
    // The cases with a later value or a later data object check repeated keys: the reader has
    // taken a list by then, while the finished reply keeps the later value. The last two cases
    // have a list at the top level and under a key with a dot in it, and neither is the way data,
    // then node_list.
    return {
        {"the stand-in's nodes, indented", fixtureReply, true},
        {"values of every kind, nested values, repeated keys, items that are no node",
         R"({"last_modified":{"node_list":5},"data":{"status":"ok","node_list":[)"
         R"({"id":7,"type":"vip","mode":"free_signup","region":"jp","port":8401,"max_online":12.9,"ipv6_enable":true,)"
         R"("isp":["cmcc",{"x":[1,2.5]}],"name":null,"host":"aé.test","extra":{"deep":[[1]]},"status":"online"},)"
         R"(  7, "text", [ {"type":"vip","region":"jp"} ], null,)"
         R"({"type":"free","region":"us","id":"1","id":"2","disable":"true","status_ip":""},)"
         R"({"type":"free","id":"no region"},)"
         R"({"type":"regular","region":"hk","status":"offline","isp":" a, ,b ,"} ]},"after":[1]})",
         true},
        {"a later list in the same place wins", R"({"data":{"node_list":[{"type":"vip","region":"jp","id":"1"}],)"
                                                R"("node_list":[{"type":"free","region":"us","id":"2"}]}})",
         true},
        {"a later value that is no list", R"({"data":{"node_list":[{"type":"vip","region":"jp"}],"node_list":"none"}})",
         true},
        {"a later data without a list", R"({"data":{"node_list":[{"type":"vip","region":"jp"}]},"data":{"status":"ok"}})",
         true},
        {"a list outside data is not the list", R"({"node_list":[{"type":"vip","region":"jp"}],"data":{"node":{}}})",
         false},
        {"a key that only looks like the way", R"({"data.node_list":[{"type":"vip","region":"jp"}]})", false},
    };
}

// Reading the list while the reply is read gives what parsing the reply and grouping its
// list gives: the same nodes in the same groups, the same reply around it, and the list's
// own text.
TEST(NodeListReader, GivesWhatTheParsedReplyGives)
{
    // Dumped with an indentation of 1, so that the reply has line breaks inside its list. The
    // checks at the end of the test need them to tell the reply's own text from a compact dump.
    const std::string fixtureReply = Json{{"data", {{"status", "ok"}, {"node_list", fixtureNodes()}}}}.dump(1);
    for (const ReaderCase& c : readerCases(fixtureReply)) {
        SCOPED_TRACE(c.name);
        const Json parsed = Json::parse(c.reply);
        // Each reply gets a new capture, since a list taken from the case before would otherwise
        // still count as taken.
        NodeListCapture capture;
        const BoundedJsonParse read = readNodeListReply(c.reply, capture);
        ASSERT_TRUE(read.ok()) << read.message;
        EXPECT_EQ(capture.taken, c.taken);

        // The reader hands the list over in the capture and leaves an empty array in its place.
        // The expected reply is therefore the parsed one with its list emptied.
        Json expectedReply = parsed;
        const auto data = expectedReply.find("data");
        // Decided from the parsed reply and not from c.taken. Where a later value replaced the
        // list, the capture holds a list that the reply no longer has, so only the reply itself is
        // compared. The check for end() has to come first, because the other conditions
        // dereference the iterator.
        const bool listThere = data != expectedReply.end() && data->is_object() && data->contains("node_list")
            && (*data)["node_list"].is_array();
        if (listThere) {
            ASSERT_TRUE(capture.taken);
            EXPECT_EQ(groupsForm(capture.grouped), groupsForm(groupNodeList((*data)["node_list"])));
            EXPECT_EQ(Json::parse(capture.text), (*data)["node_list"]);
            (*data)["node_list"] = Json::array();
        }
        // Dumps are compared because equality of Json values is looser: 1 and 1.0 are equal as
        // values but print differently.
        EXPECT_EQ(read.value->dump(), expectedReply.dump());
    }
    // The stand-in's list text is the reply's own, indentation and all.
    NodeListCapture capture;
    ASSERT_TRUE(readNodeListReply(fixtureReply, capture).ok());
    // An empty text would be found in any string, so this check means something only together with
    // the next one, which wants a line break in the captured text.
    EXPECT_NE(fixtureReply.find(capture.text), std::string::npos);
    EXPECT_NE(capture.text.find("\n"), std::string::npos);
}

// The value with the type of every number in it: the readers must agree on those too.
std::string typedForm(const Json& value)
{
    std::string form;
    // A lambda cannot name itself, so it receives itself as the parameter self. The return type
    // has to be written out, because the recursive call comes before any point from which it could
    // be deduced.
    const auto walk = [&form](const auto& self, const Json& at) -> void {
        // The type number goes in front of every value. A signed 1 and an unsigned 1 both print as
        // "1" and compare equal; only this number makes their forms differ.
        form += std::to_string(static_cast<int>(at.type()));
        if (at.is_structured()) {
            form += at.is_object() ? '{' : '[';
            // For an array items() yields the index as the key, so the key is written for objects
            // only. It is dumped as JSON, which quotes it and keeps a key containing a colon or a
            // brace from looking like structure.
            for (const auto& [key, inner] : at.items()) {
                form += at.is_object() ? Json(key).dump() + ':' : std::string();
                self(self, inner);
                form += ',';
            }
            // Arrays close with the same brace as objects; the type number and the opening bracket
            // have already told the two apart.
            form += '}';
        } else {
            form += at.dump();
        }
        form += ' ';
    };
    walk(walk, value);
    return form;
}

// Reads `text` with both readers behind readNodeListReply and fails where the quick one
// gives another outcome than the general one; true when the quick one gave one.
bool quickReadsAsGeneral(const std::string& text)
{
    NodeListCapture quickCapture;
    // No value means that the quick reader left the text to the general one. That says nothing
    // about whether the text is valid JSON.
    const std::optional<BoundedJsonParse> quick = quickReadNodeListReply(text, quickCapture);
    if (!quick) {
        // The quick reader may have gone through a whole list before it gave up. Its capture must
        // not report that list as taken, or a caller could use a list that belongs to no outcome.
        EXPECT_FALSE(quickCapture.taken) << text;
        // Giving no outcome is not a failure here. Callers that know which texts must be read
        // quickly check the returned value themselves.
        return false;
    }
    NodeListCapture generalCapture;
    const BoundedJsonParse general = generalReadNodeListReply(text, generalCapture);
    EXPECT_TRUE(general.ok()) << "the quick reader took a text the general one refuses (" << general.message
                              << "): " << text;
    EXPECT_TRUE(quick->ok() && quick->message.empty() && quick->keyPath.empty()) << text;
    // Both values are dereferenced below, so the comparison ends here once either reader failed.
    // The expectations above have recorded the failure, and true still says that the quick reader
    // gave an outcome.
    if (!general.ok() || !quick->ok())
        return true;
    // The typed form catches a number that both readers read with the same value but keep as
    // different types, which a comparison of the values would let pass.
    EXPECT_EQ(typedForm(*quick->value), typedForm(*general.value)) << text;
    EXPECT_EQ(quickCapture.taken, generalCapture.taken) << text;
    EXPECT_EQ(quickCapture.text, generalCapture.text) << text;
    EXPECT_EQ(groupsForm(quickCapture.grouped).dump(), groupsForm(generalCapture.grouped).dump()) << text;
    return true;
}

// Gives arrays within arrays, the innermost one empty: nested(2) is [[]]. The number of levels is
// therefore also the depth that the text adds where it is put in.
std::string nested(std::size_t levels)
{
    return std::string(levels, '[') + std::string(levels, ']');
}

// The quick reader reads the usual replies itself, and wherever it gives an outcome it is
// the general reader's: on the replies above, at the edges of JSON, and on many replies
// damaged a little at random. Where it gives none, readNodeListReply's outcome is the
// general reader's, fault and place included.
TEST(NodeListReader, TheQuickReaderGivesTheGeneralReadersOutcome)
{
    const std::string fixtureReply = Json{{"data", {{"status", "ok"}, {"node_list", fixtureNodes()}}}}.dump(1);
    for (const ReaderCase& c : readerCases(fixtureReply))
        EXPECT_TRUE(quickReadsAsGeneral(c.reply)) << c.name;

    // Puts the text in unquoted as the id of the one node, so a string has to bring its own
    // quotes. Four levels are open around it: the reply, data, node_list and the node. That is why
    // nested(kJsonDepthLimit - 4) just fits there.
    const auto inList = [](const std::string& item) {
        return R"({"data":{"status":"ok","node_list":[{"type":"vip","region":"jp","id":)" + item + "}]}}";
    };
    // The flag says whether the quick reader gives an outcome. False covers broken JSON as well as
    // valid JSON that it leaves alone, such as 18446744073709551616, one above the largest
    // unsigned 64-bit number, or 1e-400, too small for a double. Its neighbours
    // 18446744073709551615 and 2.5e-310 are read. Beside the list only the reply and data are
    // open, so there nesting fits up to kJsonDepthLimit - 2.
    const struct {
        std::string text;
        bool quick;
    } edges[] = {
        {inList("-0"), true},
        {inList("0.0"), true},
        {inList("-0.0"), true},
        {inList("1E+2"), true},
        {inList("-9223372036854775808"), true},
        {inList("9223372036854775808"), true},
        {inList("18446744073709551615"), true},
        {inList("2.5e-310"), true},
        {inList("1e-400"), false},
        {inList("-1e-400"), false},
        {inList("0.1000000000000000055511151231257827021181583404541015625"), true},
        {inList("18446744073709551616"), false},
        {inList("-9223372036854775809"), false},
        {inList("1e400"), false},
        {inList(R"("\u00e9\ud83d\ude00\u0000\/\b\f\n\r\t\"\\")"), true},
        {R"({"d\u0061ta":{"node\u005flist":[{"typ\u0065":"vip","region":"jp"}]}})", true},
        {inList(R"("\ud800")"), false},
        {inList(R"("\udc00")"), false},
        {inList(R"("\ud800\u0041")"), false},
        {inList("\"a\tb\""), false},
        {inList("\"\xC3\""), false},
        {inList("\"\xED\xA0\x80\""), false},
        {inList("01"), false},
        {inList("1."), false},
        {inList(".5"), false},
        {inList("+1"), false},
        {inList("tru"), false},
        {inList("truex"), false},
        {inList("nul"), false},
        {inList("nullx"), false},
        {inList("[1 2]"), false},
        {inList("[1,]"), false},
        {inList(R"({"a":1,})"), false},
        {inList(R"({"a" 1})"), false},
        {"\xEF\xBB\xBF" + inList("1"), false},
        {inList("1") + " \n", true},
        {inList("1") + "x", false},
        {inList("1") + "}", false},
        {inList("1") + "{}", false},
        {inList("1").substr(0, 40), false},
        {"", false},
        {"[1]", false},
        {"\"text\"", false},
        // Nesting up to the limit, in the list and beside it; one level more is too deep.
        {inList(nested(kJsonDepthLimit - 4)), true},
        {inList(nested(kJsonDepthLimit - 3)), false},
        {R"({"data":{"status":)" + nested(kJsonDepthLimit - 2) + "}}", true},
        {R"({"data":{"status":)" + nested(kJsonDepthLimit - 1) + "}}", false},
        {std::string(1'000'000, '['), false},
        // Past 8 MiB the general reader reads alone.
        {R"({"data":{"status":")" + std::string(8 * 1024 * 1024, 'a') + R"("}})", false},
    };
    // The message is cut to 200 bytes because some of these texts are a million bytes long or
    // more.
    for (const auto& edge : edges)
        EXPECT_EQ(quickReadsAsGeneral(edge.text), edge.quick) << edge.text.substr(0, 200);

    // Too deep: the outcome is the general reader's, with the place of the fault.
    NodeListCapture deepCapture;
    // One level more than fits: the four levels around the id and kJsonDepthLimit - 3 arrays make
    // kJsonDepthLimit + 1.
    const BoundedJsonParse deep = readNodeListReply(inList(nested(kJsonDepthLimit - 3)), deepCapture);
    EXPECT_EQ(deep.failure, BoundedJsonParse::Failure::TooDeep);
    std::string deepPath = "data.node_list[0].id";
    // The id itself is the outermost array, so the path to the innermost one has one step fewer
    // than there are arrays. Three arrays, for example, would give id[0][0]. The expected place is
    // thus the array that goes past the limit.
    for (std::size_t level = 1; level < kJsonDepthLimit - 3; ++level)
        deepPath += "[0]";
    EXPECT_EQ(deep.keyPath, deepPath);

    // Small damage at random to the small replies above: a byte dropped, changed or
    // doubled, or a piece of JSON put in.
    std::vector<std::string> seeds;
    for (const ReaderCase& c : readerCases(fixtureReply)) {
        // Leaves out large texts such as the million brackets and the 8 MiB string. Thousands of
        // rounds on those would take far too long, and a small change would hardly ever hit a
        // place that matters.
        if (c.reply.size() < 2000)
            seeds.push_back(c.reply);
    }
    for (const auto& edge : edges) {
        if (edge.text.size() < 2000)
            seeds.push_back(edge.text);
    }
    Json fewNodes = fixtureNodes();
    // Keeps the first three nodes, which makes the fixture's reply short enough to damage. The
    // fixture must hold at least three, or begin() + 3 would point past the end.
    fewNodes.erase(fewNodes.begin() + 3, fewNodes.end());
    seeds.push_back(Json{{"data", {{"status", "ok"}, {"node_list", fewNodes}}}}.dump(1));
    // A mix of valid tokens, cut-off ones, numbers beyond the ranges, halves of surrogate pairs,
    // bytes that are not UTF-8, and whole members that can repeat a key. None may be empty,
    // because one kind of damage takes the first byte of a piece.
    const char* pieces[] = {"{", "}", "[", "]", ",", ":", "\"", "\\", "\\u", "\\ud800", "\\udc00", "-", "0", "1", "e",
                            ".", "+", "-0", "1e400", "1e-400", "18446744073709551616", "true", "nul", "null", " ",
                            "\t", "\x01", "\xC3", "\xFF", R"("node_list":[])", R"("data":{})", R"({"type":"vip","region":"jp"})"};
    // With a fixed seed the generator gives the same sequence on each run, so a round that fails
    // can be repeated. The distribution's mapping is left to the standard library, so another
    // library may walk other texts.
    std::mt19937 random(22);
    // Gives a number from 0 to n - 1. It must not be called with 0, where n - 1 would wrap around
    // to the largest size_t.
    const auto below = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    std::size_t quickReads = 0;
    std::size_t refused = 0;
    // HasFailure() also reports failures from the checks above. Remembering them lets the loop
    // stop for a failure of its own only.
    const bool failedBefore = ::testing::Test::HasFailure();
    for (int round = 0; round < 6000; ++round) {
        std::string text = seeds[below(seeds.size())];
        // One to three changes per text. The loop also ends when the text is empty, as it is for
        // the empty seed or after its last byte was dropped, because below() needs at least one
        // place to choose from.
        for (std::size_t change = below(3) + 1; change > 0 && !text.empty(); --change) {
            const std::size_t at = below(text.size());
            switch (below(4)) {
            case 0:
                text.erase(at, 1);
                break;
            case 1:
                text[at] = pieces[below(std::size(pieces))][0];
                break;
            case 2:
                // Repeats one to eight bytes in place. substr stops at the end of the text, so
                // near the end the repeated stretch is shorter, and it returns a copy, so the text
                // can be inserted into itself.
                text.insert(at, text.substr(at, below(8) + 1));
                break;
            default:
                text.insert(at, pieces[below(std::size(pieces))]);
                break;
            }
        }
        (quickReadsAsGeneral(text) ? quickReads : refused) += 1;
        // Stops at the first round that fails, so the log shows one damaged text instead of every
        // later one that fails for the same reason.
        if (!failedBefore && ::testing::Test::HasFailure())
            break;
    }
    // The damage leaves some replies whole and breaks others, so both ways were walked.
    EXPECT_GT(quickReads, 100U);
    // Counts the texts that the quick reader left alone; the general reader may still have
    // accepted some of them.
    EXPECT_GT(refused, 100U);
}

TEST(NodeFlags, FlagCodeIsTheLowerCasedPrefix)
{
    // Only the part before the first underscore counts, so hk_1_2 gives hk. The code tw is mapped
    // to cn after lower-casing, which is why "TW" and "tw_taipei" give the same flag. An empty
    // region stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"JP_tokyo", "jp"}, {"us", "us"}, {"tw_taipei", "cn"}, {"TW", "cn"}, {"", ""}, {"hk_1_2", "hk"}};
    for (const auto& [region, flag] : cases)
        EXPECT_EQ(flagCodeOf(QString::fromUtf8(region)).toStdString(), flag) << region;
}

// The fixture inherits the catalogue, the scripted service and the harness h. The usual course of
// a test is to make a catalogue, queue a reply for each request it expects, load, and then look at
// the groups, the selection and the secure store.
class NodeCatalogTest : public NodeTest {
protected:
    // Two vip nodes in jp and one free node in us. Many expectations below name these ids, and
    // several tests need the second jp node as the alternative to the selected one, so a change
    // here reaches far.
    Json twoRegions()
    {
        Json items = Json::array();
        items.push_back(nodeItem("1", "vip", "jp"));
        items.push_back(nodeItem("2", "vip", "jp"));
        items.push_back(nodeItem("3", "free", "us"));
        return items;
    }

    // Counts the requests since the last service.clear(), so tests that loop over cases clear the
    // service in each round.
    std::size_t listRequests() const { return service.requestsTo(kNodeListPath).size(); }

    // Selects the first vip node of jp from `items` after loading them.
    void loadAndSelect(const Json& items, std::size_t index = 0)
    {
        service.reply(kNodeListPath, nodeListReply(items));
        load();
        // find() gives a null pointer for a missing group and neither result is checked, so the
        // items passed in must hold a usable vip node in jp.
        const NodeList& jp = *catalog->nodes().find(QStringLiteral("vip"))->find(QStringLiteral("jp"));
        // An ASSERT leaves only this helper, not the test that called it. The test then goes on
        // without a selection, which is why later steps assert hasSelection() before they use it.
        ASSERT_LT(index, jp.size());
        ASSERT_TRUE(h.run(catalog->selectNode(QStringLiteral("vip"), QStringLiteral("jp"), jp[index])));
        h.drain();
    }
};

// Through the request routine the list is read as the reply is read: the catalogue keeps
// and stores the list's text as the service sent it, and groups it as the parsed list.
TEST_F(NodeCatalogTest, TheListIsKeptAndStoredAsTheServiceSentIt)
{
    makeCatalog();
    // The spaces, the line break and the strings in place of a number and a boolean are
    // deliberate: parsing and dumping the list would lose this spacing, so an equal stored text
    // shows that the service's own text was kept.
    const std::string list = R"([ {"id":"1","type":"vip","region":"jp","port":443},
  {"id":"2","type":"vip","region":"jp","max_online":"12.5"}, {"id":"3","type":"free","region":"us","disable":"true"} ])";
    service.replyText(kNodeListPath, R"({"data":{"status":"ok","node_list":)" + list + "}}");
    load();
    // Read as text and not through stored(), which gives parsed JSON and would hide a difference
    // in spacing.
    EXPECT_EQ(h.run(h.m_secure->read(QString::fromUtf8(NodeCatalog::kNodesKey))), QString::fromStdString(list));
    EXPECT_EQ(catalog->rawNodes(), Json::parse(list));
    EXPECT_EQ(idsIn(catalog->nodes(), "vip", "jp"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(idsIn(catalog->disabledNodes(), "free", "us"), (std::vector<std::string>{"3"}));

    // An answer read without the reader (the message transport's) keeps the compact text.
    service.reply(kNodeListPath, nodeListReply(Json::parse(list)));
    load({.force = true});
    EXPECT_EQ(h.run(h.m_secure->read(QString::fromUtf8(NodeCatalog::kNodesKey))),
              QString::fromStdString(Json::parse(list).dump()));
    EXPECT_EQ(idsIn(catalog->nodes(), "vip", "jp"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(NodeCatalogTest, LoadSendsTheSessionStoresTheListAndGroupsIt)
{
    struct Case {
        const char* name;
        bool view;
        std::optional<QString> roles;
        const char* token;
        const char* utype;
    };
    // The user is signed in in all three cases. The empty token and utype of the first case
    // therefore come from the missing view alone, and the role admin shows in the request only as
    // the ending of the utype.
    const Case cases[] = {
        {"no view: nothing of the session is sent", false, std::nullopt, "", ""},
        {"signed-in user", true, std::nullopt, "tok-alice", "vip"},
        {"administrator", true, QStringLiteral("admin"), "tok-alice", "vip-admin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The seams are shared by all rounds, so each starts from reset ones and gets a view only
        // if its case asks for it.
        resetConfigSeams();
        if (c.view)
            withView();
        AccountReply account;
        account.roles = c.roles;
        h.signIn(account);
        makeCatalog();
        service.clear();
        notifications = 0;
        service.reply(kNodeListPath, nodeListReply(twoRegions()));
        load({.force = false, .retest = false, .timeout = 5s});

        const auto requests = service.requestsTo(kNodeListPath);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].body["token"], c.token);
        EXPECT_EQ(requests[0].body["utype"], c.utype);
        EXPECT_EQ(requests[0].body["node_type"], "dnode");
        EXPECT_EQ(requests[0].body["country_code"], "");
        // The five seconds given to load() have to arrive at the request as they are.
        EXPECT_EQ(requests[0].timeout, std::optional<std::chrono::milliseconds>(5s));
        EXPECT_EQ(stored(NodeCatalog::kNodesKey), std::optional<Json>(twoRegions()));
        EXPECT_EQ(catalog->rawNodes(), twoRegions());
        EXPECT_EQ(idsIn(catalog->nodes(), "vip", "jp"), (std::vector<std::string>{"1", "2"}));
        EXPECT_EQ(catalog->nodeTypes(), (QStringList{QStringLiteral("vip"), QStringLiteral("free")}));
        EXPECT_FALSE(h.m_api->isInFlight(QString::fromUtf8(NodeCatalog::kNodeListMarker)));
        // A lower bound, so the test leaves open how many notices one load gives as long as the
        // listeners hear of it.
        EXPECT_GE(notifications, 1);
    }
}

TEST_F(NodeCatalogTest, LegacyListJoinsTheListsOfItsMapInOrder)
{
    // With this version the list is asked for at the legacy path, where the reply holds a map from
    // type to list under "node" in place of one flat node_list.
    ApiHosts::setApiVersion(QStringLiteral("1"));
    ApiHosts::setCurrent(QStringLiteral("https://legacy.test"));
    makeCatalog();
    Json grouped = Json::object();
    grouped["vip"] = Json::array({nodeItem("1", "vip", "jp"), nodeItem("2", "vip", "sg")});
    // A member that is not a list has to be passed over without ending the join, so it is placed
    // between two lists that count.
    grouped["note"] = "not a list";
    grouped["free"] = Json::array({nodeItem("3", "free", "us")});
    const QString legacyPath = QStringLiteral("/light/dispatch/v2?cmd=nodev2");
    service.reply(legacyPath, Json{{"data", {{"status", "ok"}, {"node", grouped}}}});
    service.standing(QStringLiteral("/api/all/node_region"), Json{{"data", Json::object()}});
    service.standing(QStringLiteral("/api/all/node_region/miscellaneous"), Json{{"data", Json::object()}});
    load();
    ASSERT_EQ(service.requestsTo(legacyPath).size(), 1u);
    ASSERT_EQ(catalog->rawNodes().size(), 3u);
    // The order follows the members of the map as they were put in: vip with 1 and 2, then free
    // with 3. If the members were sorted by name, free would come first and the ids would be 3, 1,
    // 2.
    EXPECT_EQ(catalog->rawNodes()[0]["id"], "1");
    EXPECT_EQ(catalog->rawNodes()[1]["id"], "2");
    EXPECT_EQ(catalog->rawNodes()[2]["id"], "3");
}

TEST_F(NodeCatalogTest, ListIsFetchedAgainUnlessTheServiceSaysItDidNotChange)
{
    struct Case {
        const char* name;
        std::optional<Json> serverTime;
        bool force;
        // Counts both loads of a round, so 1 means that the second load was content with the list
        // already there.
        std::size_t requests;
    };
    const Case cases[] = {
        {"no update time known", std::nullopt, false, 2},
        {"update time before the fetch", Json("1000"), false, 1},
        {"update time before the fetch, forced", Json("1000"), true, 2},
        {"update time after the fetch", Json("4102444800000"), false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // When the list was last fetched is kept by the API client, not by the catalogue. Without
        // this reset a new catalogue would start with the fetch time of the round before.
        h.m_api->resetFetchState();
        makeCatalog();
        service.clear();
        service.reply(kNodeListPath, nodeListReply(twoRegions()));
        load();
        // The service's update time is compared with the time of the first fetch, so it is given
        // only after that load.
        if (c.serverTime)
            h.m_api->updateServerTimes(Json{{"node_list", *c.serverTime}});
        // A second reply is queued only where a second request is expected, so none is left over
        // in the rounds with one request.
        if (c.requests > 1)
            service.reply(kNodeListPath, nodeListReply(twoRegions()));
        load({.force = c.force});
        EXPECT_EQ(listRequests(), c.requests);
    }
}

TEST_F(NodeCatalogTest, SecondLoadWhileOneRunsFetchesNothing)
{
    makeCatalog();
    // The reply takes a second of virtual time, which keeps the first load open while the second
    // one is tried.
    service.reply(kNodeListPath, nodeListReply(twoRegions()), 1s);
    // A QCoro task starts running when it is called. The load has set its mark and sent its
    // request by the next line, although nothing has awaited it yet.
    QCoro::Task<void> first = catalog->loadNodes();
    EXPECT_TRUE(h.m_api->isInFlight(QString::fromUtf8(NodeCatalog::kNodeListMarker)));
    // Even a forced load gives way to the running one: it returns without a request of its own,
    // and the list arrives through the first load.
    h.run(catalog->loadNodes({.force = true}));
    EXPECT_EQ(listRequests(), 1u);
    h.run(std::move(first));
    h.drain();
    EXPECT_FALSE(h.m_api->isInFlight(QString::fromUtf8(NodeCatalog::kNodeListMarker)));
    EXPECT_EQ(idsIn(catalog->nodes(), "free", "us"), (std::vector<std::string>{"3"}));
}

// A list the store is known to hold is not written again; a changed list, a write that
// failed and a store that was replaced each make the next load write it.
TEST_F(NodeCatalogTest, OnlyAListTheStoreDoesNotHoldIsWritten)
{
    const QString key = QString::fromUtf8(NodeCatalog::kNodesKey);
    // Put behind the catalogue's back, so that a write shows as the sentinel's loss.
    const auto plant = [&](const std::shared_ptr<SecureStore>& store) {
        ASSERT_TRUE(h.run(store->write(key, QStringLiteral("sentinel"))));
    };
    const auto loadList = [&](const Json& items) {
        service.reply(kNodeListPath, nodeListReply(items));
        load();
        // Checked on every load, because the catalogue has to show the new list whether or not it
        // writes it, and also when the write fails.
        EXPECT_EQ(catalog->rawNodes(), items);
    };
    Json changed = twoRegions();
    changed.push_back(nodeItem("4", "free", "de"));

    makeCatalog();
    loadList(twoRegions());
    EXPECT_EQ(stored(NodeCatalog::kNodesKey), std::optional<Json>(twoRegions()));
    plant(h.m_secure);
    // The catalogue still believes that the store holds this list, since the sentinel went in
    // without its knowledge. It therefore writes nothing and the sentinel survives.
    loadList(twoRegions());
    EXPECT_EQ(h.run(h.m_secure->read(key)), QStringLiteral("sentinel"));

    loadList(changed);
    EXPECT_EQ(stored(NodeCatalog::kNodesKey), std::optional<Json>(changed));

    // The write of the new list fails: the same list comes again and is written then.
    h.m_securePlugin.failNext(fakes::FakeSecureStorePlugin::Operation::Write, engine::plugins::SecureStoreError::Platform);
    loadList(twoRegions());
    // The failed write leaves the older list in the store while the catalogue already shows the
    // new one. The two differ until the next load.
    EXPECT_EQ(stored(NodeCatalog::kNodesKey), std::optional<Json>(changed));
    // The list equals the one in memory, yet it is written: what counts is the last write that
    // succeeded, not the last list that was loaded.
    loadList(twoRegions());
    EXPECT_EQ(stored(NodeCatalog::kNodesKey), std::optional<Json>(twoRegions()));

    // Another store (the app identity switch) holds nothing of the catalogue's yet.
    const auto other = std::make_shared<SecureStore>(
        h.m_securePlugin.open(engine::plugins::SecureStoreOptions{QStringLiteral("other_store")}),
        AppCipher(QString::fromLatin1(QByteArray(32, 'k').toBase64())));
    catalog->setSecureStore(other);
    loadList(twoRegions());
    EXPECT_EQ(h.run(other->readJson(key)), std::optional<Json>(twoRegions()));
    plant(other);
    // After one successful write the new store is known to hold the list as well, so an equal list
    // is again not written over the sentinel.
    loadList(twoRegions());
    EXPECT_EQ(h.run(other->read(key)), QStringLiteral("sentinel"));
}

TEST_F(NodeCatalogTest, FailedLoadKeepsWhatWasThereAndTheStoredListStandsInBeforeAnyHostAnswered)
{
    // Its region kr does not occur in twoRegions(), so the region alone tells whether the
    // catalogue shows the stored list or the one loaded before.
    Json cached = Json::array({nodeItem("7", "vip", "kr")});
    struct Case {
        const char* name;
        bool hostAnswered;
        bool storedList;
        ReplyEnvelope reply;
        std::vector<std::string> vipKr;
        std::vector<std::string> freeUs;
    };
    // Only the first case takes the stored list, and there it replaces the loaded one, so free/us
    // becomes empty. In the others a failed or refused request leaves node 3 where it was.
    const Case cases[] = {
        {"no host yet, stored list", false, true, errorReply(), {"7"}, {}},
        {"no host yet, nothing stored", false, false, errorReply(), {}, {"3"}},
        {"host answered: the stored list is not used", true, true, errorReply(), {}, {"3"}},
        {"service refuses", true, true, Json{{"data", {{"status", "fail"}, {"reason", "invalid token"}}}}, {}, {"3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The round before may have left this at false, and the first load of each round is meant
        // to run in the normal state.
        ApiHosts::setHostAnswered(true);
        h.m_api->resetFetchState();
        makeCatalog();
        service.reply(kNodeListPath, nodeListReply(twoRegions()));
        load();
        ASSERT_EQ(idsIn(catalog->nodes(), "free", "us"), (std::vector<std::string>{"3"}));
        // Goes past the catalogue, whose first load has just stored its own list. That list has to
        // go in the case with nothing stored, or it would stand in and the case would prove
        // nothing.
        h.run(h.m_secure->write(QString::fromUtf8(NodeCatalog::kNodesKey),
                                c.storedList ? std::optional<QString>(toQString(cached.dump())) : std::nullopt));
        ApiHosts::setHostAnswered(c.hostAnswered);
        service.reply(kNodeListPath, c.reply);
        // Set back after the first load, so the check below counts only the notices of the load
        // that fails.
        notifications = 0;
        load();
        EXPECT_EQ(idsIn(catalog->nodes(), "vip", "kr"), c.vipKr);
        EXPECT_EQ(idsIn(catalog->nodes(), "free", "us"), c.freeUs);
        EXPECT_GE(notifications, 1);
        // The mark is cleared either way, so the next load asks again.
        EXPECT_FALSE(h.m_api->isInFlight(QString::fromUtf8(NodeCatalog::kNodeListMarker)));
    }
}

TEST_F(NodeCatalogTest, NewRegionsForceTheRegionNamesAndEqualListsCheckNothing)
{
    makeCatalog();
    // One fetch of the names asks once per language. Counting the English requests alone gives the
    // number of fetches.
    const auto englishRequests = [this] {
        std::size_t count = 0;
        for (const auto& request : service.requestsTo(kRegionsPath))
            count += request.lang == QStringLiteral("en") ? 1 : 0;
        return count;
    };
    service.reply(kNodeListPath, nodeListReply(twoRegions()));
    load();
    // For a new catalogue every region is new, so the first load already fetches the names once.
    EXPECT_EQ(englishRequests(), 1u);
    EXPECT_TRUE(catalog->missingFlags().empty());

    // The same regions again: no flag is checked (this asset would count as missing), and
    // the names are not fetched again.
    m_missingAssets.insert(QStringLiteral("assets/images/flag/jp.png"));
    service.reply(kNodeListPath, nodeListReply(twoRegions()));
    load();
    EXPECT_EQ(englishRequests(), 1u);
    EXPECT_TRUE(catalog->missingFlags().empty());

    // A new region: names forced, the new region's flag checked.
    m_missingAssets.insert(QStringLiteral("assets/images/flag/cn.png"));
    Json items = twoRegions();
    // The flag code of tw_taipei is cn, so this one node is a new region and also leads to the
    // asset marked as missing above.
    items.push_back(nodeItem("4", "vip", "tw_taipei"));
    service.reply(kNodeListPath, nodeListReply(items));
    load();
    EXPECT_EQ(englishRequests(), 2u);
    // The asset for jp is marked as missing too, but jp is not a new region, so it is not checked
    // and not in the set.
    EXPECT_EQ(catalog->missingFlags(), (std::set<QString>{QStringLiteral("cn")}));
    // TW_kaohsiung is in no list; it shares the code cn with tw_taipei and so gets the substitute
    // icon. jp keeps its normal path, because only the set of missing flags decides and jp is not
    // in it.
    EXPECT_EQ(catalog->flagAssetPath(QStringLiteral("TW_kaohsiung")),
              brandIconPath(QString::fromUtf8(NodeCatalog::kAliasFlagTemplate)));
    EXPECT_EQ(catalog->flagAssetPath(QStringLiteral("jp")), QStringLiteral("assets/images/flag/jp.png"));
}

TEST_F(NodeCatalogTest, SelectionSurvivesARestart)
{
    withView();
    h.signIn();
    makeCatalog();
    loadAndSelect(twoRegions(), 1);
    // Built through Node, because the selection is stored in the node's own record form, which
    // need not look like the item the service sent. Index 1 of the list is the node with id 2.
    const Json expected = NodeSelection{QStringLiteral("vip"), QStringLiteral("jp"),
                                        Node::fromJson(twoRegions()[1])}.toJson();
    EXPECT_EQ(stored(NodeCatalog::kSelectionKey), std::optional<Json>(expected));
    ASSERT_TRUE(h.run(h.m_secure->write(QString::fromUtf8(NodeCatalog::kMaskedNamesKey),
                                        QStringLiteral(R"({"vip": {"jp": "Region 1", "n": 2}, "free": "x"})"))));

    // A new process: the catalogue restores what was stored while its lists are empty.
    makeCatalog(/*restore=*/true);
    ASSERT_TRUE(catalog->selection());
    EXPECT_EQ(catalog->selection()->toJson(), expected);
    EXPECT_EQ(catalog->selectedNodeName(), QStringLiteral("node 2"));
    // Restoring brings the stored names into shape: the number 2 becomes the text "2", and a type
    // whose value is not a map becomes an empty map instead of being dropped.
    EXPECT_EQ(catalog->maskedNodeNames(), Json::parse(R"({"vip": {"jp": "Region 1", "n": "2"}, "free": {}})"));

    // The list still holds it: the selection stays.
    service.reply(kNodeListPath, nodeListReply(twoRegions()));
    load();
    ASSERT_TRUE(catalog->hasSelection());
    EXPECT_EQ(catalog->selection()->selected->id, QStringLiteral("2"));

    // It left the list: cleared, in memory and in the store.
    Json without = Json::array({nodeItem("1", "vip", "jp"), nodeItem("3", "free", "us")});
    service.reply(kNodeListPath, nodeListReply(without));
    load();
    EXPECT_FALSE(catalog->selection());
    EXPECT_FALSE(stored(NodeCatalog::kSelectionKey));
}

TEST_F(NodeCatalogTest, BeforeAnyHostAnsweredAMissingNodeStaysSelected)
{
    withView();
    h.signIn();
    makeCatalog();
    loadAndSelect(twoRegions());
    // Set only after the selection was made. The load below succeeds and its list lacks node 1,
    // which would clear the selection if a host had answered.
    ApiHosts::setHostAnswered(false);
    service.reply(kNodeListPath, nodeListReply(Json::array({nodeItem("3", "free", "us")})));
    load();
    ASSERT_TRUE(catalog->hasSelection());
    EXPECT_EQ(catalog->selection()->selected->id, QStringLiteral("1"));
    EXPECT_TRUE(stored(NodeCatalog::kSelectionKey));
}

TEST_F(NodeCatalogTest, FreshNodeKeepsTheUserSettingsAndAChangedDisabledFlagIsStored)
{
    withView();
    AccountReply admin;
    admin.roles = QStringLiteral("admin");
    h.signIn(admin);
    makeCatalog();
    loadAndSelect(twoRegions());
    // A copy, changed and then selected again, so the three settings reach the catalogue as a
    // user's choice. The service's items do not carry these values, so finding them after the
    // reload shows that they were taken over.
    Node tuned = *catalog->selection()->selected;
    tuned.tlsMode = QStringLiteral("2");
    tuned.dnsProtocol = QStringLiteral("https");
    tuned.ipv6Enabled = true;
    ASSERT_TRUE(h.run(catalog->selectNode(QStringLiteral("vip"), QStringLiteral("jp"), tuned)));

    // The service now lists the node as disabled; an administrator still sees it.
    Json items = twoRegions();
    items[0]["disable"] = "true";
    service.reply(kNodeListPath, nodeListReply(items));
    load();
    ASSERT_TRUE(catalog->hasSelection());
    const Node& selected = *catalog->selection()->selected;
    EXPECT_TRUE(selected.disabled);
    EXPECT_EQ(selected.tlsMode, QStringLiteral("2"));
    EXPECT_EQ(selected.dnsProtocol, QStringLiteral("https"));
    EXPECT_TRUE(selected.ipv6Enabled);
    // The settings are carried into the entry in the disabled group too, not only into the
    // selection. Item 0 is the one disabled vip node of jp, so it is the first entry here.
    const NodeList& disabled = *catalog->disabledNodes().find(QStringLiteral("vip"))->find(QStringLiteral("jp"));
    EXPECT_EQ(disabled[0].tlsMode, QStringLiteral("2"));
    const std::optional<Json> record = stored(NodeCatalog::kSelectionKey);
    ASSERT_TRUE(record);
    // The service sends the flag as the text "true", while the stored record holds a real boolean.
    EXPECT_EQ((*record)["selected"]["disable"], true);
    EXPECT_EQ((*record)["selected"]["tls_mode"], "2");
}

TEST_F(NodeCatalogTest, MissingNodeIsChosenAgainSilentlyOnlyForASignedInRetest)
{
    struct Case {
        const char* name;
        bool signedIn;
        bool retest;
        bool chosen;
    };
    // A new choice needs both a signed-in user and a retest. Without the retest the selection is
    // still cleared but nothing replaces it; for a signed-out user the id alone matches, so
    // nothing counts as missing.
    const Case cases[] = {
        {"signed in, retest", true, true, true},
        {"signed in, no retest", true, false, false},
        {"signed out, retest", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        withView();
        h.signIn();
        makeCatalog();
        loadAndSelect(twoRegions());
        // Signed out only after the selection was made, so the three rounds differ solely in how
        // the reload judges the same selected node.
        if (!c.signedIn)
            h.model().setSession(std::nullopt);
        std::vector<std::tuple<QString, QString, std::vector<std::string>>> choices;
        nodeSeams().chooseRegionSilently = [&choices](QString type, QString region,
                                                      NodeList nodes) -> QCoro::Task<void> {
            choices.emplace_back(type, region, idsOf(nodes));
            return nothingToChoose();
        };
        // Node 1 is gone; id "1" now names another server, which only a signed-out user's
        // id match would take for it.
        Json items = Json::array({withField(nodeItem("2", "vip", "jp"), "ip", "10.9.9.9"),
                                  withField(nodeItem("5", "vip", "jp"), "ip", "10.9.9.8"),
                                  withField(nodeItem("1", "vip", "jp"), "host", "other.test")});
        service.reply(kNodeListPath, nodeListReply(items));
        load({.retest = c.retest});
        if (c.signedIn) {
            EXPECT_FALSE(catalog->selection());
        } else {
            ASSERT_TRUE(catalog->hasSelection());
            // The selection keeps the old server's host although the entry with the same id now
            // names other.test.
            EXPECT_EQ(catalog->selection()->selected->host, QStringLiteral("1.nodes.test"));
        }
        if (c.chosen) {
            ASSERT_EQ(choices.size(), 1u);
            EXPECT_EQ(std::get<0>(choices[0]), QStringLiteral("vip"));
            EXPECT_EQ(std::get<1>(choices[0]), QStringLiteral("jp"));
            // The choice is offered all nodes of the lost node's type and region in list order,
            // including the one that reuses id 1.
            EXPECT_EQ(std::get<2>(choices[0]), (std::vector<std::string>{"2", "5", "1"}));
        } else {
            EXPECT_TRUE(choices.empty());
        }
        // The seam holds a reference to this round's choices, which ends with the round, so it
        // must not stay installed.
        resetNodeSeams();
    }
}

// Stands in for a speed test with a fixed outcome. The result is taken by value, because it has to
// stay alive in the coroutine while the delay runs.
QCoro::Task<std::optional<Node>> testedAfter(std::optional<Node> result, std::chrono::milliseconds after)
{
    co_await delay(after);
    co_return result;
}

TEST_F(NodeCatalogTest, RetestOutcomesOfTheSelectedNode)
{
    enum class Outcome { Fails, NewSettings, SameSettings, SlowWithOthers };
    struct Case {
        const char* name;
        Outcome outcome;
        bool selectionLeft;
        // Null means that no selection may be left in the store; otherwise it is the tls_mode of
        // the stored record.
        const char* storedTls;
        bool chosenAgain;
    };
    const Case cases[] = {
        {"failure clears and chooses again", Outcome::Fails, false, nullptr, true},
        {"new settings are selected", Outcome::NewSettings, true, "1", false},
        {"same settings change nothing", Outcome::SameSettings, true, "0", false},
        {"a delay with other nodes at hand chooses again", Outcome::SlowWithOthers, true, "0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        withView();
        h.signIn();
        makeCatalog();
        loadAndSelect(twoRegions());
        const Node selected = *catalog->selection()->selected;
        // Starts as the selected node unchanged, which is already the outcome SameSettings. Each
        // of the other outcomes changes exactly one thing, so a difference in behaviour can be
        // traced to it.
        std::optional<Node> result = selected;
        if (c.outcome == Outcome::Fails)
            result.reset();
        if (c.outcome == Outcome::NewSettings)
            result->tlsMode = QStringLiteral("1");
        if (c.outcome == Outcome::SlowWithOthers)
            result->delayMs = 120;
        // The measured delay makes the catalogue look for another node, since jp also has node 2.
        // Until that choice is made the selected node stays, so the case expects both a selection
        // and a new choice.
        std::vector<Node> tested;
        nodeSeams().speedTest = [&tested, result](Node node, bool allowRetry) {
            EXPECT_TRUE(allowRetry);
            tested.push_back(node);
            return testedAfter(result, 200ms);
        };
        int choices = 0;
        nodeSeams().chooseRegionSilently = [&choices](QString, QString, NodeList) -> QCoro::Task<void> {
            ++choices;
            return nothingToChoose();
        };
        service.reply(kNodeListPath, nodeListReply(twoRegions()));
        load({.retest = true});
        // 300 ms go past the 200 ms that the scripted speed test takes, and the drain lets its
        // consequences run before anything is checked.
        m_clock.advance(300ms);
        h.drain();

        ASSERT_EQ(tested.size(), 1u);
        EXPECT_TRUE(Node::isSameNode(tested[0], selected));
        EXPECT_EQ(catalog->hasSelection(), c.selectionLeft);
        const std::optional<Json> record = stored(NodeCatalog::kSelectionKey);
        if (c.storedTls) {
            ASSERT_TRUE(record);
            EXPECT_EQ((*record)["selected"]["tls_mode"], c.storedTls);
        } else {
            EXPECT_FALSE(record);
        }
        EXPECT_EQ(choices, c.chosenAgain ? 1 : 0);
        resetNodeSeams();
    }
}

// Writes through the pointer only after the delay, so the caller's string must live until the task
// has ended. The value is a copy and needs no such care.
QCoro::Task<void> countryArrives(QString* country, QString value, std::chrono::milliseconds after)
{
    co_await delay(after);
    *country = value;
}

TEST_F(NodeCatalogTest, CountryThatArrivesDuringTheLoadReloadsTheList)
{
    struct Case {
        const char* name;
        QString before;
        QString found;
        // The country codes of the list requests in the order they were sent, so its length is
        // also the number of loads expected.
        std::vector<std::string> countries;
    };
    // The lookup takes 100 ms and each list reply 500 ms. In the first case US is sent, JP arrives
    // during the load, and the list is loaded again with JP. With no country at the start the load
    // waits out the 100 ms and sends a single request with JP.
    const Case cases[] = {
        {"a new country: loaded again for it", QStringLiteral("US"), QStringLiteral("JP"), {"US", "JP"}},
        {"the same country: one load", QStringLiteral("US"), QStringLiteral("US"), {"US"}},
        {"no country yet: the lookup is awaited first", QString(), QStringLiteral("JP"), {"JP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.m_api->resetFetchState();
        makeCatalog();
        service.clear();
        QString country = c.before;
        // Reads the variable at each call, so the catalogue sees the new country as soon as
        // countryArrives has written it.
        nodeSeams().effectiveCountry = [&country] { return country; };
        nodeSeams().lookUpPublicIp = [&country, found = c.found](OptionalMs) {
            return countryArrives(&country, found, 100ms);
        };
        service.reply(kNodeListPath, nodeListReply(twoRegions()), 500ms);
        service.reply(kNodeListPath, nodeListReply(Json::array({nodeItem("9", "vip", "jp")})), 500ms);
        load();
        std::vector<std::string> sent;
        for (const auto& request : service.requestsTo(kNodeListPath))
            sent.push_back(request.body["country_code"].get<std::string>());
        EXPECT_EQ(sent, c.countries);
        // The second scripted reply holds only node 9. Finding it after two requests shows that
        // the list for the new country replaced the first one.
        const std::vector<std::string> expected =
            c.countries.size() == 2 ? std::vector<std::string>{"9"} : std::vector<std::string>{"1", "2"};
        EXPECT_EQ(idsIn(catalog->nodes(), "vip", "jp"), expected);
        resetNodeSeams();
        // Drop the unused scripted reply.
        service = NodeService();
        // The new service object has no standing answers, so those for the region requests are set
        // for the next round.
        service.standing(kRegionsPath, Json{{"data", Json::object()}});
        service.standing(kRegionDataPath, Json{{"data", Json::object()}});
    }
}

TEST_F(NodeCatalogTest, HiddenCountrySettingSendsTheDetectedCountry)
{
    struct Case {
        const char* name;
        const char* switches;
        // Reaches the function only through the utype, where "vip-admin" marks an administrator.
        bool admin;
        const char* sent;
    };
    // CN goes out only when the switches apply to the user. "de|us" is a list of countries
    // separated by bars, and it matches the chosen US regardless of case. An administrator always
    // gets the chosen country sent, even with the switches on for all.
    const Case cases[] = {
        {"both switches on for all", "ALL", false, "CN"},
        {"both switches on for the chosen country", "de|us", false, "CN"},
        {"switches on, administrator", "ALL", true, "US"},
        {"switches off", "0", false, "US"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteConfig::resetForTesting();
        RemoteConfig::setConfigMap(Json{{"config", {{"country_setting_hidden", c.switches},
                                                    {"country_icon_hidden", c.switches}}}});
        nodeSeams().effectiveCountry = [] { return QStringLiteral("US"); };
        nodeSeams().detectedCountry = [] { return QStringLiteral("CN"); };
        nodeSeams().countryChosenByHand = [] { return true; };
        service.clear();
        service.reply(kNodeListPath, nodeListReply(twoRegions()));
        static_cast<void>(h.run(fetchNodeList(service.routine(), std::nullopt, QStringLiteral("t"),
                                              c.admin ? QStringLiteral("vip-admin") : QStringLiteral("vip"), nullptr)));
        const auto requests = service.requestsTo(kNodeListPath);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].body["country_code"], c.sent);
    }
    // The configuration is static and would otherwise be seen by the tests that run after this
    // one.
    RemoteConfig::resetForTesting();
}

TEST_F(NodeCatalogTest, AbsentCountrySwitchesNameNoCountryEvenWithoutAnEffectiveOne)
{
    // No effective country yet, a detected one: empty pieces of a switch name no country, so
    // only a switch that is on sends the detected country in place of the empty one.
    struct Case {
        const char* name;
        // No value leaves both keys out of the configuration, while an empty text puts them in
        // with nothing to say.
        std::optional<const char*> switches;
        const char* sent;
    };
    // Splitting "" or "||" yields empty pieces. If such a piece counted as a country, it would
    // equal the empty effective country, and CN would be sent in the second and third case.
    const Case cases[] = {
        {"switches absent", std::nullopt, ""},
        {"switches empty", "", ""},
        {"switches of empty pieces only", "||", ""},
        {"switches on for all", "ALL", "CN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteConfig::resetForTesting();
        Json values = Json::object();
        if (c.switches) {
            values["country_setting_hidden"] = *c.switches;
            values["country_icon_hidden"] = *c.switches;
        }
        RemoteConfig::setConfigMap(Json{{"config", values}});
        nodeSeams().effectiveCountry = [] { return QString(); };
        nodeSeams().detectedCountry = [] { return QStringLiteral("CN"); };
        nodeSeams().countryChosenByHand = [] { return true; };
        service.clear();
        service.reply(kNodeListPath, nodeListReply(twoRegions()));
        static_cast<void>(h.run(fetchNodeList(service.routine(), std::nullopt, QStringLiteral("t"), QStringLiteral("vip"),
                                              nullptr)));
        const auto requests = service.requestsTo(kNodeListPath);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].body["country_code"], c.sent);
    }
    RemoteConfig::resetForTesting();
}

TEST_F(NodeCatalogTest, SelectionChangeInHelperModeTellsTheRunnerOnlyWhileTheTunnelIsDown)
{
    makeCatalog();
    const Node a = Node::fromJson(nodeItem("1", "vip", "jp", "443"));
    // Differs from the first node in the port alone. The same id, type and region must not hide
    // the change from the runner.
    const Node b = Node::fromJson(nodeItem("1", "vip", "jp", "8443"));
    catalog->setSelection(NodeSelection{QStringLiteral("vip"), QStringLiteral("jp"), a});
    h.drain();
    // The first selection may already have told the runner, so its calls are dropped and the count
    // below belongs to the change from a to b.
    h.runner().clearCalls();

    catalog->setSelection(NodeSelection{QStringLiteral("vip"), QStringLiteral("jp"), b});
    h.drain();
    EXPECT_EQ(h.runner().countOf("set_hive"), 1);

    h.bringTunnelUp();
    catalog->setSelection(NodeSelection{QStringLiteral("vip"), QStringLiteral("jp"), a});
    h.drain();
    // One set_hive was counted above, so the 0 here also relies on the recorded calls having been
    // cleared while the tunnel was brought up.
    EXPECT_EQ(h.runner().countOf("set_hive"), 0);
}

TEST_F(NodeCatalogTest, AnalyticsNameThePreviouslySelectedNode)
{
    makeCatalog();
    Node a = Node::fromJson(nodeItem("1", "vip", "jp"));
    Node b = Node::fromJson(nodeItem("2", "free", "us"));
    // Gives a null value for a parameter that was never set, so its absence can be checked without
    // an exception.
    const auto parameter = [this](const char* key) {
        const Json& parameters = h.m_analytics->defaultParameters();
        const auto it = parameters.find(key);
        return it == parameters.end() ? Json() : *it;
    };
    ASSERT_TRUE(h.run(catalog->selectNode(QStringLiteral("vip"), QStringLiteral("jp"), a)));
    h.drain();
    // The first selection has no node before it, so no name is set. The second one then reports
    // node 1 with its type, not node 2.
    EXPECT_TRUE(parameter("node_name").is_null());
    ASSERT_TRUE(h.run(catalog->selectNode(QStringLiteral("free"), QStringLiteral("us"), b)));
    h.drain();
    EXPECT_EQ(parameter("node_name"), "node 1");
    EXPECT_EQ(parameter("node_type"), "vip");
}

TEST_F(NodeCatalogTest, ClearingBeforeAnyHostAnsweredKeepsTheSelection)
{
    makeCatalog();
    ASSERT_TRUE(h.run(catalog->selectNode(QStringLiteral("vip"), QStringLiteral("jp"),
                                          Node::fromJson(nodeItem("1", "vip", "jp")))));
    ApiHosts::setHostAnswered(false);
    // Called twice with only the host state changed in between: the first call leaves memory and
    // store as they are, the second clears both.
    h.run(catalog->clearSelectedNodeAsync());
    EXPECT_TRUE(catalog->hasSelection());
    EXPECT_TRUE(stored(NodeCatalog::kSelectionKey));
    ApiHosts::setHostAnswered(true);
    h.run(catalog->clearSelectedNodeAsync());
    EXPECT_FALSE(catalog->selection());
    EXPECT_FALSE(stored(NodeCatalog::kSelectionKey));
}

TEST_F(NodeCatalogTest, RegionDataGivesWeightsAndIsKept)
{
    makeCatalog();
    const Json data = Json::parse(R"({"jp": {"weight": "12", "continent": "asia"}, "us": {"weight": 7},
                                     "sg": {"weight": "heavy"}, "hk": {}, "kr": {"weight": "3.5"}})");
    service.reply(kRegionDataPath, Json{{"data", data}});
    h.run(catalog->loadRegionData());
    const auto& weights = catalog->regionWeights();
    EXPECT_EQ(weights.keys(), (QStringList{QStringLiteral("jp"), QStringLiteral("us"), QStringLiteral("sg"),
                                           QStringLiteral("hk"), QStringLiteral("kr")}));
    EXPECT_EQ(*weights.find(QStringLiteral("jp")), 12);
    EXPECT_EQ(*weights.find(QStringLiteral("us")), 7);
    EXPECT_EQ(*weights.find(QStringLiteral("sg")), 0);
    EXPECT_EQ(*weights.find(QStringLiteral("hk")), 0);
    // Only whole numbers count, as a number or as text. "3.5" is neither cut to 3 nor rounded, and
    // like "heavy" or an absent weight it gives 0, while the region itself keeps its place among
    // the keys.
    EXPECT_EQ(*weights.find(QStringLiteral("kr")), 0);
    EXPECT_EQ(stored(NodeCatalog::kRegionDataKey), std::optional<Json>(data));

    // Fetched once per language unless the service says the regions changed.
    h.run(catalog->loadRegionData());
    EXPECT_EQ(service.requestsTo(kRegionDataPath).size(), 1u);

    // Before any host answered, a failed request falls back to the kept data.
    h.m_api->resetFetchState();
    ApiHosts::setHostAnswered(false);
    makeCatalog();
    service.reply(kRegionDataPath, errorReply());
    h.run(catalog->loadRegionData());
    // The new catalogue starts without weights and its request failed, so 12 can come only from
    // the data stored by the first one.
    EXPECT_EQ(*catalog->regionWeights().find(QStringLiteral("jp")), 12);
}

TEST_F(NodeCatalogTest, RegionNamesAreKeptForBothLanguages)
{
    ASSERT_TRUE(h.run(h.m_secure->write(QString::fromUtf8(NodeCatalog::kRegionNamesKey),
                                        QStringLiteral(R"({"zh_hans": {"jp": "旧"}})"))));
    makeCatalog();
    // The replies are handed out in the order they are queued, so this relies on the requested
    // language being asked for first and the other one second.
    service.reply(kRegionsPath, Json{{"data", {{"jp", "Japan"}, {"us", "United States"}}}});
    service.reply(kRegionsPath, Json{{"data", {{"jp", "日本"}, {"us", "美国"}}}});
    h.run(catalog->loadRegions({.language = QStringLiteral("en")}));

    const auto requests = service.requestsTo(kRegionsPath);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].lang, QStringLiteral("en"));
    EXPECT_EQ(requests[1].lang, QStringLiteral("zh_hans"));
    EXPECT_EQ(catalog->regionName(QStringLiteral("us"), QStringLiteral("en")), QStringLiteral("United States"));
    EXPECT_EQ(catalog->regionName(QStringLiteral("jp"), QStringLiteral("zh_hans")), QStringLiteral("日本"));
    // A region without a name is shown by its code.
    EXPECT_EQ(catalog->regionName(QStringLiteral("xx"), QStringLiteral("en")), QStringLiteral("xx"));
    // The old name for jp planted above is gone. zh_hans stands first because the store already
    // had that language when en was added.
    const Json both = Json::parse(R"({"zh_hans": {"jp": "日本", "us": "美国"},
                                      "en": {"jp": "Japan", "us": "United States"}})");
    EXPECT_EQ(stored(NodeCatalog::kRegionNamesKey), std::optional<Json>(both));

    // Once the catalogue knows what the store holds, a load that changes no name neither
    // reads nor writes the store again.
    using Operation = fakes::FakeSecureStorePlugin::Operation;
    const int reads = h.m_securePlugin.calls(Operation::Read);
    const int writes = h.m_securePlugin.calls(Operation::Write);
    // No reply is queued, as the names were already fetched; the load must get by without a
    // request as well as without the store.
    h.run(catalog->loadRegions({.language = QStringLiteral("en")}));
    EXPECT_EQ(h.m_securePlugin.calls(Operation::Read), reads);
    EXPECT_EQ(h.m_securePlugin.calls(Operation::Write), writes);

    // A new catalogue reads the store: a language missing there is fetched and put back,
    // next to the one that did not change.
    ASSERT_TRUE(h.run(h.m_secure->write(QString::fromUtf8(NodeCatalog::kRegionNamesKey),
                                        QStringLiteral(R"({"en": {"jp": "Japan", "us": "United States"}})"))));
    h.m_api->resetFetchState();
    makeCatalog();
    service.reply(kRegionsPath, Json{{"data", {{"jp", "Japan"}, {"us", "United States"}}}});
    service.reply(kRegionsPath, Json{{"data", {{"jp", "日本"}, {"us", "美国"}}}});
    h.run(catalog->loadRegions({.language = QStringLiteral("en")}));
    // Two requests from the first catalogue and two from this one. The load in between sent none.
    EXPECT_EQ(service.requestsTo(kRegionsPath).size(), 4u);
    const std::optional<Json> again = stored(NodeCatalog::kRegionNamesKey);
    ASSERT_TRUE(again && again->is_object());
    EXPECT_EQ(again->size(), 2u);
    // Compared language by language, because en now stands first in the store and comparing the
    // whole object could turn on the order of its members.
    EXPECT_EQ(again->value("zh_hans", Json()), both["zh_hans"]);
    EXPECT_EQ(again->value("en", Json()), both["en"]);

    // Another store (the app identity switch) gets the names on the next load.
    const auto other = std::make_shared<SecureStore>(
        h.m_securePlugin.open(engine::plugins::SecureStoreOptions{QStringLiteral("other_store")}),
        AppCipher(QString::fromLatin1(QByteArray(32, 'k').toBase64())));
    catalog->setSecureStore(other);
    h.run(catalog->loadRegions({.language = QStringLiteral("en")}));
    const std::optional<Json> moved = h.run(other->readJson(QString::fromUtf8(NodeCatalog::kRegionNamesKey)));
    ASSERT_TRUE(moved && moved->is_object());
    EXPECT_EQ(moved->value("en", Json()), both["en"]);

    // Before any host answered, the kept names of the language stand in for the service.
    h.m_api->resetFetchState();
    ApiHosts::setHostAnswered(false);
    makeCatalog();
    service.reply(kRegionsPath, errorReply());
    h.run(catalog->loadRegions({.language = QStringLiteral("zh_hans")}));
    EXPECT_EQ(catalog->regionName(QStringLiteral("us"), QStringLiteral("zh_hans")), QStringLiteral("美国"));
}

TEST_F(NodeCatalogTest, ConfigurationHookReloadsRegionNames)
{
    makeCatalog();
    service.reply(kRegionsPath, Json{{"data", {{"jp", "日本"}}}});
    // Called through the seam and not on the catalogue, which shows that making a catalogue also
    // installs the hook. The call hands back nothing to wait for here, so the drain lets the load
    // finish.
    configSeams().loadNodeRegions(QStringLiteral("zh_hans"), std::nullopt);
    h.drain();
    EXPECT_EQ(catalog->regionName(QStringLiteral("jp"), QStringLiteral("zh_hans")), QStringLiteral("日本"));
}

} // namespace
} // namespace velmor::app::testing
