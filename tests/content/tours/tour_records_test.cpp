// The tour records and the step readings: what a record becomes, where each piece of a step
// goes, the shade, the fit, the labels of the controls and the key table.
#include "app/content/model/tours/tour_records.h"
#include "app/content/screens/tours/tour_overlay.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

// Both bases are set on purpose: with a web base also at hand, a media address under the API host
// shows that the proxy was chosen over it.
ContentLinkBases proxyBases()
{
    ContentLinkBases bases;
    bases.hostBase = QStringLiteral("https://api.example");
    bases.webBase = QStringLiteral("https://www.example/");
    bases.languageTag = QStringLiteral("en");
    return bases;
}

TEST(TourRecords, ARecordIsNormalisedAndOneWithoutAnIdIsNot)
{
    // One record covers the list rules. The media list has a blank part, a repeat and a trailing
    // separator, and comes out as two addresses; the absolute one is left as it was. The targets
    // come as an array whose first entry, "guest|", is itself split and loses its blank end. The
    // configuration has its entities decoded before it is parsed, otherwise "&quot;" would make it
    // unreadable.
    const std::optional<Json> tour = normalizeTourRecord(
        Json{{"nid", 7},
             {"field_medias", "/plain/a.png||/plain/a.png|https://cdn.example/b.png|"},
             {"field_app_page", "home||nodes"},
             {"field_target", Json::array({"guest|", "vip"})},
             {"field_next_step_label", "Go &amp; see"},
             {"field_extra_config", "{&quot;fit&quot;: &quot;contain&quot;}"},
             {"field_next_step_page", "nodes"}},
        proxyBases());
    // A failed check has to stop the test here, because the lines below read through the optional.
    ASSERT_TRUE(tour);
    // The id stays a number; it is not turned into text.
    EXPECT_EQ((*tour)["nid"], 7);
    // Media goes to the content proxy even though a web domain is configured.
    EXPECT_EQ((*tour)["field_medias"],
              Json::array({"https://api.example/proxy/web-content/plain/a.png", "https://cdn.example/b.png"}));
    EXPECT_EQ((*tour)["field_app_page"], Json::array({"home", "nodes"}));
    EXPECT_EQ((*tour)["field_target"], Json::array({"guest", "vip"}));
    EXPECT_EQ((*tour)["field_next_step_label"], "Go & see");
    EXPECT_EQ((*tour)["field_extra_config"], (Json{{"fit", "contain"}}));
    EXPECT_EQ((*tour)["field_next_step_page"], "nodes");

    // A list of nothing but a separator has no entries. The fields missing from the record still
    // appear in the result, each empty in its own kind, so a reader need not test for their
    // presence.
    const std::optional<Json> bare = normalizeTourRecord(Json{{"nid", "8"}, {"field_medias", "|"}}, proxyBases());
    ASSERT_TRUE(bare);
    EXPECT_EQ((*bare)["field_medias"], Json::array());
    EXPECT_EQ((*bare)["field_app_page"], Json::array());
    EXPECT_EQ((*bare)["field_next_step_label"], "");
    EXPECT_EQ((*bare)["field_extra_config"], Json::object());

    // An id that is empty, null or missing is refused, and so is a value that is not an object at
    // all.
    for (const Json& record : {Json{{"nid", ""}}, Json{{"nid", nullptr}}, Json{{"title", "x"}}, Json::array()})
        EXPECT_FALSE(normalizeTourRecord(record, proxyBases())) << record.dump();
}

// A description of tours whose configs are given, one media per entry of `indexes`.
Json describedTours(Json configs, Json indexes)
{
    Json medias = Json::array();
    for (std::size_t i = 0; i < indexes.size(); ++i)
        medias.push_back("m" + std::to_string(i));
    return Json{{"configs", std::move(configs)}, {"configIndexList", std::move(indexes)}, {"medias", std::move(medias)}};
}

// One configuration and everything expected of the step built from it. The name becomes part of
// the test's name, so it has to be unique and made of letters and digits.
struct StepCase {
    const char* name;
    Json config;
    bool tablet = false;
    // In the three positions an edge without a value is left free, which is not the same as an
    // edge at 0.
    StepPosition content;
    StepPosition skip;
    StepPosition controls;
    QString fit;
    quint32 shade;
};

class TourStepConfiguration : public ::testing::TestWithParam<StepCase> {};

// An alignment of -1 stands for left, 0 for centred and 1 for right, as the skip rows below show.
// The default suits pieces that do not ask for one.
StepPosition at(std::optional<double> top, std::optional<double> bottom, std::optional<double> left,
                std::optional<double> right, int align = -1)
{
    return StepPosition{top, bottom, left, right, align};
}

// All four edges at 0, so the content fills the window. This is also the result when the
// configured position is empty or is not an object.
const StepPosition kFull = at(0, 0, 0, 0);
// The skip control's place when none is configured: the top right corner, aligned right.
const StepPosition kTopRight = at(0, std::nullopt, std::nullopt, 0, 1);
// The controls hang on the bottom edge, with both sides left free.
const StepPosition kBottom = at(std::nullopt, 0, std::nullopt, std::nullopt);

TEST_P(TourStepConfiguration, PlacesThePiecesOfTheStep)
{
    const StepCase& c = GetParam();
    // The smallest description that will do: one config, one media and an index list that joins
    // them, read as step 0.
    const TourStep step = buildTourStep(describedTours(Json::array({c.config}), Json::array({0})), "m0", 0, c.tablet);
    EXPECT_EQ(step.content, c.content);
    EXPECT_EQ(step.skip, c.skip);
    EXPECT_EQ(step.controls, c.controls);
    EXPECT_EQ(step.fit, c.fit);
    EXPECT_EQ(step.shadeColor, c.shade);
}

// For the skip control, the top edge is 0 unless given, and numeric offsets decide the side: left
// 30 above right 10 aligns right, 10 below 30 aligns left. Offsets written as text still place it
// but are not compared, so "30" and "10" align left. The controls keep bottom 0 when just a side
// is given and drop it when a top is. The colour 4311679231 is 0x100FF00FF, whose low 32 bits are
// 0x00FF00FF. "#FF0000" is not read and "Fit" is no known name, so both fall back to the default.
INSTANTIATE_TEST_SUITE_P(
    Cases, TourStepConfiguration,
    ::testing::Values(
        StepCase{"Defaults", Json::object(), false, kFull, kTopRight, kBottom, "cover", 0xFF000000u},
        StepCase{"EmptyContentPosition", Json{{"contentPosition", Json::object()}}, false, kFull, kTopRight, kBottom,
                 "cover", 0xFF000000u},
        StepCase{"ContentPositionNotAnObject", Json{{"contentPosition", "top: 5"}}, false, kFull, kTopRight, kBottom,
                 "cover", 0xFF000000u},
        StepCase{"TopOnly", Json{{"contentPosition", {{"top", 120}}}}, false, at(120, std::nullopt, std::nullopt, std::nullopt),
                 kTopRight, kBottom, "cover", 0xFF000000u},
        StepCase{"NumbersAsTextsAndUnreadableEdges", Json{{"contentPosition", {{"bottom", "40.5"}, {"left", "x"}}}}, false,
                 at(std::nullopt, 40.5, std::nullopt, std::nullopt), kTopRight, kBottom, "cover", 0xFF000000u},
        StepCase{"SkipWithLeftOnly", Json{{"skipPosition", {{"left", 16}}}}, false, kFull, at(0, std::nullopt, 16, std::nullopt, -1),
                 kBottom, "cover", 0xFF000000u},
        StepCase{"SkipLeftAboveRight", Json{{"skipPosition", {{"top", 8}, {"left", 30}, {"right", 10}}}}, false, kFull,
                 at(8, std::nullopt, 30, 10, 1), kBottom, "cover", 0xFF000000u},
        StepCase{"SkipLeftBelowRight", Json{{"skipPosition", {{"left", 10}, {"right", 30}}}}, false, kFull,
                 at(0, std::nullopt, 10, 30, -1), kBottom, "cover", 0xFF000000u},
        StepCase{"SkipOffsetsAsTextsAreNotCompared", Json{{"skipPosition", {{"left", "30"}, {"right", "10"}}}}, false, kFull,
                 at(0, std::nullopt, 30, 10, -1), kBottom, "cover", 0xFF000000u},
        StepCase{"SkipCentred", Json{{"skipPosition", {{"align", "center"}, {"right", 40}}}}, false, kFull,
                 at(0, std::nullopt, std::nullopt, 40, 0), kBottom, "cover", 0xFF000000u},
        StepCase{"SkipAlignedLeftOnPurpose", Json{{"skipPosition", {{"align", "left"}, {"right", 40}}}}, false, kFull,
                 at(0, std::nullopt, std::nullopt, 40, -1), kBottom, "cover", 0xFF000000u},
        StepCase{"ControllerWithLeftOnly", Json{{"controllerPosition", {{"left", 12}}}}, false, kFull, kTopRight,
                 at(std::nullopt, 0, 12, std::nullopt), "cover", 0xFF000000u},
        StepCase{"ControllerAtTheTop", Json{{"controllerPosition", {{"top", 60}}}}, false, kFull, kTopRight,
                 at(60, std::nullopt, std::nullopt, std::nullopt), "cover", 0xFF000000u},
        StepCase{"HexColourAndFit", Json{{"backgroundColor", "0x80FF0000"}, {"fit", "fitWidth"}}, false, kFull, kTopRight,
                 kBottom, "fitWidth", 0x80FF0000u},
        StepCase{"DecimalColourKeepsItsLow32Bits", Json{{"backgroundColor", 4311679231LL}}, false, kFull, kTopRight, kBottom,
                 "cover", 0x00FF00FFu},
        StepCase{"HashColour", Json{{"backgroundColor", "#FF0000"}}, false, kFull, kTopRight, kBottom, "cover", 0xFF000000u},
        StepCase{"CapitalisedFit", Json{{"fit", "Fit"}}, false, kFull, kTopRight, kBottom, "cover", 0xFF000000u},
        StepCase{"FitNamedExactly", Json{{"fit", "scaleDown"}}, false, kFull, kTopRight, kBottom, "scaleDown", 0xFF000000u},
        StepCase{"TabletAlwaysContains", Json{{"fit", "fill"}}, true, kFull, kTopRight, kBottom, "contain", 0xFF000000u}),
    [](const ::testing::TestParamInfo<StepCase>& param) { return std::string(param.param.name); });

TEST(TourSteps, EachMediaUsesItsToursConfigAndTheLastOneWhenThereAreMoreToursThanConfigs)
{
    // Two configs with different fits make the chosen one visible: "fill" is the first and "none"
    // the last.
    const Json configs = Json::array({Json{{"fit", "fill"}}, Json{{"fit", "none"}}});
    // The lookup has two stages, each with its own limit. Index 5 in the list 0, 1 takes the last
    // entry, 1, and so "none". In the list 0, 2, 3, index 2 names tour 3, which lies past the two
    // configs, so the last config serves again. An empty index list leads to the first config.
    const struct {
        Json indexes;
        int index;
        QString fit;
    } cases[] = {
        {Json::array({0, 0, 1}), 0, "fill"}, {Json::array({0, 0, 1}), 1, "fill"}, {Json::array({0, 0, 1}), 2, "none"},
        // Past the index list: its last entry.
        {Json::array({0, 1}), 5, "none"},
        // A tour position with no config of its own: the last config.
        {Json::array({0, 2, 3}), 2, "none"},
        {Json::array(), 0, "fill"},
    };
    for (const auto& c : cases) {
        const Json description = describedTours(configs, c.indexes);
        // The tablet flag has to be off here, since on a tablet the fit would be "contain"
        // whichever config was picked.
        EXPECT_EQ(tourImageFit(stepConfiguration(description, c.index), false), c.fit) << c.indexes.dump() << " " << c.index;
    }
    // With no configs at all the result is an empty object, not an error, so the readings made
    // from it end in their defaults.
    EXPECT_EQ(stepConfiguration(describedTours(Json::array(), Json::array({0})), 0), Json::object());
}

TEST(TourSteps, TheShadeComesFromTheFirstConfig)
{
    // Colour and opacity fall back separately. "-1" becomes 0xFFFFFFFF, its 32-bit pattern;
    // "#112233" is unreadable and gives 0xFF000000. The opacity may be a number or a text, "half"
    // gives 0.8, and 3 is brought down to 1.0.
    const struct {
        Json first;
        quint32 color;
        double opacity;
    } cases[] = {
        {Json{{"backgroundColor", "0x7F112233"}, {"backgroundOpacity", "0.5"}}, 0x7F112233u, 0.5},
        {Json{{"backgroundColor", "-1"}, {"backgroundOpacity", 0.25}}, 0xFFFFFFFFu, 0.25},
        {Json{{"backgroundColor", "#112233"}, {"backgroundOpacity", "half"}}, 0xFF000000u, 0.8},
        {Json{{"backgroundOpacity", 3}}, 0xFF000000u, 1.0},
        {Json::object(), 0xFF000000u, 0.8},
    };
    for (const auto& c : cases) {
        // The second config carries values that no row expects, so a reading that took the wrong
        // config, or filled gaps in the first from it, would fail.
        const Json description{{"configs", Json::array({c.first, Json{{"backgroundColor", "0x01020304"}, {"backgroundOpacity", "0.1"}}})}};
        EXPECT_EQ(tourShadeColor(description), c.color) << c.first.dump();
        EXPECT_DOUBLE_EQ(tourShadeOpacity(description), c.opacity) << c.first.dump();
    }
    // A description without a "configs" key gives the same defaults as an empty first config.
    EXPECT_EQ(tourShadeColor(Json::object()), 0xFF000000u);
    EXPECT_DOUBLE_EQ(tourShadeOpacity(Json::object()), 0.8);
}

// Stands in for the translation. The brackets mark a text that came through a key, so "See nodes"
// without them can be told from a translated label.
QString keyOnly(const QString& key)
{
    return QStringLiteral("[") + key + QStringLiteral("]");
}

TEST(TourControls, TheNextLabelFollowsTheStepAndTheNextPage)
{
    const std::optional<QString> none;
    const std::optional<QString> page = QStringLiteral("nodes");
    // There are three steps, so index 2 is the last. Before it the answer is "next" whatever else
    // is set. On it, a next page with a label shows that label, a page without one still says
    // "next", and no page means "close" even when a label is given. Index 5, past the end, is
    // treated as the last step.
    const struct {
        int index;
        std::optional<QString> nextPage;
        QString label;
        QString expected;
    } cases[] = {
        {0, none, "", "[tours_next]"},          {1, page, "See nodes", "[tours_next]"},
        {2, none, "See nodes", "[tours_close]"}, {2, page, "", "[tours_next]"},
        {2, page, "See nodes", "See nodes"},     {5, none, "", "[tours_close]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tourNextLabel(c.index, 3, c.nextPage, c.label, keyOnly), c.expected) << c.index << " " << c.label.toStdString();
}

// One row of the key table: the control with the focus, the key, which controls are on screen, and
// what must come of it.
struct KeyCase {
    const char* name;
    TourControl control;
    int key;
    TourControlsShown shown;
    TourKeyOutcome outcome;
};

class TourKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TourKeys, MoveTheFocusAndSayWhetherTheKeyStops)
{
    const KeyCase& c = GetParam();
    // The outcome depends on these three values alone, so the table can be tested without a window
    // or real focus.
    EXPECT_EQ(tourKeyOutcome(c.control, c.key, c.shown), c.outcome);
}

// The flags stand in the order skip, next, previous, as the three names that follow show by the
// one they switch off.
constexpr TourControlsShown kAll{true, true, true};
constexpr TourControlsShown kNoPrevious{true, true, false};
constexpr TourControlsShown kNoNext{true, false, true};
constexpr TourControlsShown kNoSkip{false, true, true};
// The empty outcome: no focus moves, the tour is not skipped, and the key travels on to whoever
// handles it next.
const TourKeyOutcome kPasses{};
// No focus to move, the tour is skipped, and the key stops here.
const TourKeyOutcome kSkips{std::nullopt, true, true};
// A move of the focus normally uses the key up. The second argument is there for the one row in
// which the focus moves and the key still passes on.
TourKeyOutcome focuses(TourControl control, bool consumed = true)
{
    return TourKeyOutcome{control, false, consumed};
}

// Up and down lead to the same place: from skip both go to next, from next and previous both go to
// skip. A move whose target is not shown does nothing and lets the key pass, as with down on skip
// when next is missing. Return on skip and space on next pass as well, which leaves pressing to
// the button itself. Left on next is the exception to watch: the focus goes to previous, yet the
// key is not used up.
INSTANTIATE_TEST_SUITE_P(
    Table, TourKeys,
    ::testing::Values(
        KeyCase{"SkipDown", TourControl::Skip, Qt::Key_Down, kAll, focuses(TourControl::Next)},
        KeyCase{"SkipUp", TourControl::Skip, Qt::Key_Up, kAll, focuses(TourControl::Next)},
        KeyCase{"SkipDownWithoutNext", TourControl::Skip, Qt::Key_Down, kNoNext, kPasses},
        KeyCase{"SkipBack", TourControl::Skip, Qt::Key_Back, kAll, kSkips},
        KeyCase{"SkipEscape", TourControl::Skip, Qt::Key_Escape, kAll, kSkips},
        KeyCase{"SkipRight", TourControl::Skip, Qt::Key_Right, kAll, kPasses},
        KeyCase{"SkipReturn", TourControl::Skip, Qt::Key_Return, kAll, kPasses},
        KeyCase{"PreviousRight", TourControl::Previous, Qt::Key_Right, kAll, focuses(TourControl::Next)},
        KeyCase{"PreviousRightWithoutNext", TourControl::Previous, Qt::Key_Right, kNoNext, kPasses},
        KeyCase{"PreviousUp", TourControl::Previous, Qt::Key_Up, kAll, focuses(TourControl::Skip)},
        KeyCase{"PreviousDown", TourControl::Previous, Qt::Key_Down, kAll, focuses(TourControl::Skip)},
        KeyCase{"PreviousDownWithoutSkip", TourControl::Previous, Qt::Key_Down, kNoSkip, kPasses},
        KeyCase{"PreviousEscape", TourControl::Previous, Qt::Key_Escape, kAll, kSkips},
        KeyCase{"PreviousLeft", TourControl::Previous, Qt::Key_Left, kAll, kPasses},
        KeyCase{"NextLeftFocusesPreviousButPassesOn", TourControl::Next, Qt::Key_Left, kAll,
                focuses(TourControl::Previous, false)},
        KeyCase{"NextLeftWithoutPrevious", TourControl::Next, Qt::Key_Left, kNoPrevious, kPasses},
        KeyCase{"NextUp", TourControl::Next, Qt::Key_Up, kAll, focuses(TourControl::Skip)},
        KeyCase{"NextDown", TourControl::Next, Qt::Key_Down, kAll, focuses(TourControl::Skip)},
        KeyCase{"NextDownWithoutSkip", TourControl::Next, Qt::Key_Down, kNoSkip, kPasses},
        KeyCase{"NextBack", TourControl::Next, Qt::Key_Back, kAll, kSkips},
        KeyCase{"NextRight", TourControl::Next, Qt::Key_Right, kAll, kPasses},
        KeyCase{"NextSpace", TourControl::Next, Qt::Key_Space, kAll, kPasses}),
    [](const ::testing::TestParamInfo<KeyCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace velmor::app::testing
