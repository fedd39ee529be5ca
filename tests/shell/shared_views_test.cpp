// The shared views' logic: the loading button's width and colours, the scroll view's edge
// flags, the text tests and values, the input decoration and tile pictures.
#include "app/foundation/models/formatters.h"
#include "app/account/model/remaining_data.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/views/edge_arrow_scroll_state.h"
#include "app/shell/views/loading_button_state.h"
#include "app/shell/views/shared_views.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmor::app {
namespace {

// The shell seams and the brand style are shared by the whole process, so both are reset before
// and after each test: a hook or look left behind would otherwise decide the results of the next
// one.
class SharedViews : public ::testing::Test {
protected:
    SharedViews()
    {
        resetShellSeams();
        resetBrandStyleForTesting();
    }
    ~SharedViews() override
    {
        resetShellSeams();
        resetBrandStyleForTesting();
    }

    // Answers `value` for `key` from the remote configuration; nothing for other keys.
    static void configure(const char* key, std::optional<Json> value)
    {
        // The hook owns copies of the key and the value, so it stays valid after this call
        // returns. Setting it replaces the previous hook, so only the key configured last gets an
        // answer.
        shellSeams().remoteConfigValue = [key = QString::fromLatin1(key), value](const QString& asked) {
            return asked == key ? value : std::optional<Json>();
        };
    }
};

TEST_F(SharedViews, LoadingButtonShrinksOverTheFirstFifteenPercentOfItsRun)
{
    // The width falls in a straight line from 400 to 50 as progress goes from 0 to 0.15, then
    // stays there: at 0.05 a third of the 350 is gone, leaving about 283.33. Progress below zero
    // counts as zero.
    const struct {
        double progress;
        double width;
        bool spinner;
    } cases[] = {
        {0.0, 400.0, false},   {0.05, 400.0 - 350.0 / 3.0, false}, {0.1, 400.0 - 350.0 * 2.0 / 3.0, false},
        {0.139, 400.0 - 350.0 * 0.139 / 0.15, false},  {0.15, 50.0, true},                {0.5, 50.0, true},
        {1.0, 50.0, true},     {-0.2, 400.0, false},
    };
    // One state runs through all rows, so the last one, which goes from 1.0 back to -0.2, also
    // shows that the spinner goes away again.
    LoadingButtonState state;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress);
        state.setProgress(c.progress);
        EXPECT_NEAR(state.width(), c.width, 0.01);
        EXPECT_EQ(state.showsSpinner(), c.spinner);
    }
    // Exactly 75 units already shows the spinner.
    const double at75 = (400.0 - 75.0) / 350.0 * 0.15;
    // The width formula solved for progress: losing 325 of the 350 takes 325 / 350 * 0.15, about
    // 0.1393. The row at 0.139 above is still about 75.67 wide and has no spinner, so the
    // threshold is held from both sides.
    EXPECT_NEAR(LoadingButtonState::widthAt(at75), 75.0, 1e-9);
    state.setProgress(at75);
    EXPECT_TRUE(state.showsSpinner());
}

TEST_F(SharedViews, LoadingButtonColoursFollowFocusAndLook)
{
    LoadingButtonState state;
    for (const bool brello : {true, false}) {
        SCOPED_TRACE(brello);
        setCurrentBrandStyle(brello ? std::unique_ptr<BrandStyle>(std::make_unique<BrelloStyle>())
                                    : std::unique_ptr<BrandStyle>(std::make_unique<ZorvaneStyle>()));
        const QRgb accent = currentBrandStyle().accentColor().rgba();
        // The first pass leaves the state focused and with a label option, so both are cleared
        // before the next look is checked.
        state.setHasLabelColorOption(false);
        state.setFocused(false);
        EXPECT_EQ(state.fill().rgba(), accent);
        // On the accent fill: the text colour made for it, black or the dark look's ground.
        EXPECT_EQ(state.labelColor().rgba(), brello ? 0xFF000000u : 0xFF122439u);
        EXPECT_EQ(state.spinnerColor().rgba(), 0xFFFFFFFFu);
        EXPECT_EQ(state.borderWidth(), brello ? 0.0 : 1.0);
        EXPECT_EQ(state.radius(), brello ? 8.0 : -1.0);

        state.setLabelColorOption(QColor::fromRgba(0xFF112233u));
        state.setHasLabelColorOption(true);
        EXPECT_EQ(state.labelColor().rgba(), 0xFF112233u);

        // Keyboard focus: white box, accent outline of 1.7, black label whatever the option.
        state.setFocused(true);
        EXPECT_EQ(state.fill().rgba(), 0xFFFFFFFFu);
        EXPECT_EQ(state.borderColor().rgba(), accent);
        EXPECT_EQ(state.borderWidth(), 1.7);
        EXPECT_EQ(state.labelColor().rgba(), 0xFF000000u);
        EXPECT_EQ(state.spinnerColor().rgba(), accent);
    }
}

TEST_F(SharedViews, EdgeFlagsChangeOnlyWhenAnEdgeIsCrossed)
{
    EdgeArrowScrollState state;
    EXPECT_TRUE(state.atStart());
    EXPECT_TRUE(state.atEnd());
    QSignalSpy changed(&state, &EdgeArrowScrollState::edgesChanged);

    const struct {
        double position, min, max;
        bool atStart, atEnd, signalled;
    } steps[] = {
        {0, 0, 0, true, true, false},       // content fits: both edges, as at first
        {0, 0, 300, true, false, true},     // content grew: not at the end any more
        {0, 0, 300, true, false, false},    // the same again: no redraw
        {120, 0, 300, false, false, true},  // in the middle
        {180, 0, 300, false, false, false}, // still in the middle: no redraw
        {300, 0, 300, false, true, true},   // at the end
        {320, 0, 300, false, true, false},  // overscrolled past the end: still at the end
        {-5, 0, 300, true, false, true},    // overscrolled before the start: at the start
    };
    int expectedSignals = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.position);
        EXPECT_EQ(state.update(s.position, s.min, s.max), s.signalled);
        // The spy counts over the whole run, so the expected number adds up to four. The last
        // step, from 320 to -5, turns both flags over at once and still adds one signal.
        expectedSignals += s.signalled ? 1 : 0;
        EXPECT_EQ(state.atStart(), s.atStart);
        EXPECT_EQ(state.atEnd(), s.atEnd);
        EXPECT_EQ(changed.count(), expectedSignals);
    }
}

TEST_F(SharedViews, RemainingDataFollowsTheSessionsTraffic)
{
    EXPECT_EQ(remainingDataText(std::optional<User>()), QStringLiteral("0 B"));
    EXPECT_EQ(remainingDataText(static_cast<const UserModel*>(nullptr)), QStringLiteral("0 B"));

    User user;
    user.flow = std::nullopt;
    EXPECT_EQ(remainingDataText(user), QStringLiteral("\u221E")) << "no limit";
    // NaN compares false with every number, so a check like flow <= 0 alone would let it through
    // to the formatter.
    for (const double flow : {0.0, -1.0, -1e9, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(flow);
        user.flow = flow;
        EXPECT_EQ(remainingDataText(user), QStringLiteral("0 B"));
    }
    for (const double flow : {1.0, 1536.0, 5.5e9}) {
        SCOPED_TRACE(flow);
        user.flow = flow;
        const QString text = remainingDataText(user);
        EXPECT_EQ(text, formatBytes(flow));
        EXPECT_NE(text, QStringLiteral("0 B"));
    }
}

TEST_F(SharedViews, ContainsHtmlLooksForAClosingTagUnlessConfiguredOtherwise)
{
    // A closing tag decides: an opening tag or loose angle brackets are not enough. One row has a
    // > inside a quoted value within the tag, another has its tag after a line break.
    const struct {
        const char* text;
        bool html;
    } builtIn[] = {
        {"", false},
        {"plain text with <b> but no closing tag", false},
        {"a < b and c > d", false},
        {"bold <b>text</b> inside", true},
        {"</p>", true},
        {"</a href=\"x>y\">", true},
        {"line one\n</div>", true},
    };
    for (const auto& c : builtIn) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(containsHtml(QString::fromUtf8(c.text)), c.html);
    }

    configure("html_check_regex", Json("<br>"));
    EXPECT_TRUE(containsHtml(QStringLiteral("one<br>two")));
    // The configured pattern replaces the built-in one and does not add to it, so a plain closing
    // tag no longer counts.
    EXPECT_FALSE(containsHtml(QStringLiteral("<b>x</b>")));

    // An empty pattern, and one that is no valid regular expression, never match.
    for (const char* pattern : {"", "([unclosed", "(?<=a)+*"}) {
        SCOPED_TRACE(pattern);
        configure("html_check_regex", Json(pattern));
        // The text holds a closing tag, so falling back to the built-in pattern would give true
        // here; an unusable pattern turns the test off instead.
        EXPECT_FALSE(containsHtml(QStringLiteral("<b>x</b>")));
    }

    // A hostile pattern is stopped by the match limit rather than hanging the thread.
    configure("html_check_regex", Json("(a+)+$"));
    // The nested repeat can divide forty letters in 2^39 ways, and the ! at the end makes them all
    // fail. A match given up at the limit counts as no HTML.
    EXPECT_FALSE(containsHtml(QString(40, u'a') + QStringLiteral("!")));

    // Absent and null both mean the built-in pattern.
    configure("html_check_regex", Json(nullptr));
    EXPECT_TRUE(containsHtml(QStringLiteral("<i>x</i>")));
}

TEST_F(SharedViews, EmailSuggestionsComeFromTheConfiguredAlternation)
{
    // Read while nothing is configured, and kept as the expected answer for the absent and null
    // values below.
    const QStringList builtIn = emailDomainSuggestions();
    EXPECT_EQ(builtIn.size(), 5);
    for (const auto& suffix : builtIn)
        EXPECT_TRUE(suffix.startsWith(u'@')) << suffix.toStdString();
    EXPECT_EQ(builtIn.size(), QSet<QString>(builtIn.begin(), builtIn.end()).size());

    // The results are those of taking the pattern apart as text: @ and brackets go, the rest is
    // split at each bar, lower-cased and given its @ back. Later repeats are dropped, so Mail.COM
    // and mail.com leave one @mail.com. An alternative with nothing in it stays as a bare @.
    const struct {
        const char* configured;
        QStringList suggestions;
    } cases[] = {
        {"@(a.com|b.org|a.com)", {"@a.com", "@b.org"}},
        {"a.com|b.org", {"@a.com", "@b.org"}},
        {"@(solo.net)", {"@solo.net"}},
        {"@(a.com||b.org)", {"@a.com", "@", "@b.org"}},
        {"@(x.io|)|@(y.io)", {"@x.io", "@", "@y.io"}},
        {"@(Mail.COM|mail.com|QQ.com)", {"@mail.com", "@qq.com"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured);
        configure("email_whitelist", Json(c.configured));
        EXPECT_EQ(emailDomainSuggestions(), c.suggestions);
    }
    for (const std::optional<Json>& none : {std::optional<Json>(), std::optional<Json>(Json(nullptr))}) {
        configure("email_whitelist", none);
        EXPECT_EQ(emailDomainSuggestions(), builtIn);
    }
    // A value that is there but empty switches the completion off.
    configure("email_whitelist", Json(""));
    EXPECT_EQ(emailDomainSuggestions(), QStringList());
}

TEST_F(SharedViews, InputDecorationAndTilePictures)
{
    const BrelloStyle brello;
    const ZorvaneStyle zorvane;
    const InputDecoration light = inputDecoration(brello, QStringLiteral("E-mail"));
    EXPECT_EQ(light.hint, QStringLiteral("E-mail"));
    EXPECT_EQ(light.errorColor.rgba(), 0xFFC62828u);
    EXPECT_EQ(light.fill.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(light.border, (BorderSide{QColor::fromRgba(0xFF000000u), 1.0}));
    EXPECT_EQ(light.radius, 4.0);
    EXPECT_FALSE(light.errorText);
    // The third argument asks for the disabled look, hence the grey fill; the error text is kept
    // even so.
    const InputDecoration dark = inputDecoration(zorvane, QString(), true, QStringLiteral("Wrong"));
    EXPECT_EQ(dark.errorColor.rgba(), 0xFFEF9A9Au);
    EXPECT_EQ(dark.fill.rgba(), 0xFFE0E0E0u) << "shown as disabled";
    EXPECT_EQ(dark.errorText, QStringLiteral("Wrong"));

    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    const QUrl url = decodedImageUrl(QString::fromLatin1(png.toBase64()));
    EXPECT_TRUE(url.toString().startsWith(QStringLiteral("data:image/png;base64,")));
    for (const char* bad : {"", "not base64!", "aGVsbG8gd29ybGQ="}) {
        SCOPED_TRACE(bad);
        // Text that yields no picture gives an empty URL, so a caller can test for that and needs
        // no error path.
        EXPECT_TRUE(decodedImageUrl(QString::fromLatin1(bad)).isEmpty());
    }

    const QImage tinted = tintedImage(picture, QColor::fromRgba(0xFF00FF00u));
    // Tinting replaces the colour and does not blend: opaque red under a green tint comes out pure
    // green. The clear picture below shows that the alpha is the source's, not the tint's.
    EXPECT_EQ(tinted.pixel(1, 1), 0xFF00FF00u);
    QImage clear(2, 2, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    EXPECT_EQ(qAlpha(tintedImage(clear, Qt::green).pixel(0, 0)), 0) << "alpha is kept";
}

} // namespace
} // namespace velmor::app
