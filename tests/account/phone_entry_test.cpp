// The phone entry: the change and caret rule as a table, a whole international number
// typed with "+", the picker's countries and search; offscreen, the picker's search box and
// the code request page's entries, Enter in each and the method buttons.
#include "app/account/screens/code_request_page_state.h"
#include "app/account/screens/phone_entry_state.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/config/remote_config.h"
#include "tests/account/account_harness.h"
#include "tests/support/page_view.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

TEST(PhoneFieldChange, TextAndCaretAfterAnEdit)
{
    // In the rows with a cursor, the expected caret is the length of the start that the typed text
    // up to the cursor shares with the new text. For "138 1234" with the cursor at 5, "138"
    // matches and the blank differs from "1", so the caret is 3, not 4. Without a cursor the
    // result has none either.
    const struct {
        const char* what;
        const char* typed;
        std::optional<int> cursor;
        const char* national;
        PhoneFieldText expected;
    } cases[] = {
        {"digits only stay", "13812", 3, "13812", {QStringLiteral("13812"), 3}},
        {"digits only, no cursor", "13812", std::nullopt, "13812", {QStringLiteral("13812"), std::nullopt}},
        {"a blank typed at the end", "138 ", 4, "138", {QStringLiteral("138"), 3}},
        {"a blank in the middle, caret after it", "138 1234", 4, "1381234", {QStringLiteral("1381234"), 3}},
        {"a blank, caret after the next digit", "138 1234", 5, "1381234", {QStringLiteral("1381234"), 3}},
        {"a dash counts, then the texts part", "138-12", 6, "13812", {QStringLiteral("13812"), 3}},
        {"a dash at the start", "-13812", 1, "13812", {QStringLiteral("13812"), 0}},
        {"caret at the start", "1 3812", 0, "13812", {QStringLiteral("13812"), 0}},
        {"a plus does not count", "+13812", 6, "13812", {QStringLiteral("13812"), 0}},
        {"no cursor", "138 12", std::nullopt, "13812", {QStringLiteral("13812"), std::nullopt}},
        {"a shorter new text caps the caret", "12345", 5, "123", {QStringLiteral("123"), 3}},
        {"a letter dropped at the end", "1381a", 5, "1381", {QStringLiteral("1381"), 4}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(phoneFieldAfterChange(QString::fromUtf8(c.typed), c.cursor, QString::fromUtf8(c.national)), c.expected)
            << c.what;
    }
}

// A phone entry without any view, offering three countries and starting in China with no digits.
// The tests drive it directly and count its reports.
class PhoneEntry : public ::testing::Test {
protected:
    PhoneEntry()
    {
        RemoteConfig::resetForTesting();
        entry.setOfferedCountries({QStringLiteral("CN"), QStringLiteral("GB"), QStringLiteral("HK")});
        entry.setNumber(PhoneNumber::ofCountry(QStringLiteral("CN")));
        // Connected last, so the setup calls above are not counted and each test starts at 0
        // reports.
        QObject::connect(&entry, &PhoneEntryState::reported, [this] { ++reports; });
    }
    // The seams are global, and the picker test replaces the language one. Resetting them here
    // keeps that from reaching later tests.
    ~PhoneEntry() override { resetConfigSeams(); }

    PhoneEntryState entry;
    int reports = 0;
};

TEST_F(PhoneEntry, EachEditReportsTheDialCodeAndTheDigits)
{
    // The blank is dropped and the dial code put in front: "139 0000" becomes the digits 1390000
    // and the number +861390000.
    entry.edit(QStringLiteral("139 0000"), 8);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(entry.text(), QStringLiteral("1390000"));
    EXPECT_EQ(entry.number(), (PhoneNumber{QStringLiteral("+861390000"), QStringLiteral("+86"), QStringLiteral("CN")}));
    entry.pickCountry(QStringLiteral("HK"));
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(entry.number(), (PhoneNumber{QStringLiteral("+8521390000"), QStringLiteral("+852"), QStringLiteral("HK")}))
        << "a picked country keeps the digits";
    // Emptying the field keeps the picked country. The number falls back to a bare Hong Kong one,
    // which has no full number to send.
    entry.edit(QString(), 0);
    EXPECT_EQ(entry.number(), PhoneNumber::ofCountry(QStringLiteral("HK")));
    EXPECT_FALSE(entry.number().fullNumberWithoutPlus());
}

TEST_F(PhoneEntry, AWholeInternationalNumberSwitchesToAnOfferedCountry)
{
    // The cursor 15 is the end of the text. The current country is China, so the switch to GB
    // comes from the typed +44 alone.
    entry.edit(QStringLiteral("+44 7700 900123"), 15);
    EXPECT_EQ(entry.isoCode(), QStringLiteral("GB"));
    EXPECT_EQ(entry.number().phoneNumber, QStringLiteral("+447700900123"));
    EXPECT_EQ(entry.text(), QStringLiteral("7700900123")) << "the field shows the national part";

    // A country the entry does not offer: nothing changes, the field keeps what was typed.
    entry.edit(QStringLiteral("+1 202 555 0100"), 15);
    // The count is still 1 from the British number. From here the field text and the stored number
    // differ on purpose: the number remains the last one accepted.
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(entry.isoCode(), QStringLiteral("GB"));
    EXPECT_EQ(entry.number().phoneNumber, QStringLiteral("+447700900123"));
    EXPECT_EQ(entry.text(), QStringLiteral("+1 202 555 0100"));
    // Nor does text that is no number.
    entry.edit(QStringLiteral("+"), 1);
    EXPECT_EQ(reports, 1);
}

TEST_F(PhoneEntry, PickerListsOfferedCountriesInOrderAndSearchesNameAndDialCode)
{
    // The list is read afresh at each call, so the same helper shows the effect of every search
    // set below.
    const auto codes = [this] {
        QStringList found;
        for (const QVariant& country : entry.countries())
            found.append(country.toMap().value(QStringLiteral("isoCode")).toString());
        return found;
    };
    // This is the order in which the countries were offered. Sorted by English name, Hong Kong
    // would come before United Kingdom.
    EXPECT_EQ(codes(), (QStringList{QStringLiteral("CN"), QStringLiteral("GB"), QStringLiteral("HK")}));
    EXPECT_EQ(entry.countries().value(1).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("United Kingdom"));
    EXPECT_EQ(entry.countries().value(0).toMap().value(QStringLiteral("dialCode")).toString(), QStringLiteral("+86"));

    // A lower-case part from the middle of "United Kingdom" is enough, so the search ignores case
    // and does not need the start of the name.
    entry.setSearch(QStringLiteral("kingdom"));
    EXPECT_EQ(codes(), QStringList{QStringLiteral("GB")});
    entry.setSearch(QStringLiteral("85"));
    EXPECT_EQ(codes(), QStringList{QStringLiteral("HK")}) << "\"+852\" holds 85; \"+86\" does not";
    entry.setSearch(QStringLiteral("+44"));
    EXPECT_EQ(codes(), QStringList{QStringLiteral("GB")});

    // The language is changed before the search is set, so the new search runs against the Chinese
    // names. The fixture's destructor puts the seam back.
    configSeams().language = [] { return QStringLiteral("zh_hans"); };
    entry.setSearch(QStringLiteral("英国"));
    EXPECT_EQ(codes(), QStringList{QStringLiteral("GB")}) << "names are in the app's language";
}

// ---------------------------------------------------------------- offscreen

QCoro::Task<void> configNow()
{
    // Needed to make this a coroutine. The task finishes without waiting for anything, so a config
    // reload changes nothing in these tests.
    co_return;
}

// Shows the code request page offscreen, with its entries and buttons decided by the config that
// each test passes to makeState.
class PhoneEntryView : public AccountTest {
protected:
    PhoneEntryView()
    {
        RemoteConfig::resetForTesting();
        h.start();
        h.useRoutine(m_service.routine());
    }
    // The config map is shared by the whole process, so what makeState put there must be gone
    // before the next test starts.
    ~PhoneEntryView() override { RemoteConfig::resetForTesting(); }

    std::unique_ptr<CodeRequestPageState> makeState(const Json& config)
    {
        // The config has to be in place before the state is built, because the sign-up methods,
        // the default method and the countries come from it.
        RemoteConfig::setConfigMap(Json{{"config", config}}, QStringLiteral("en"));
        CodeRequestPageState::Dependencies dependencies;
        dependencies.userModel = &h.model();
        dependencies.reloadConfig = [] { return configNow(); };
        CodeRouteArgs args{QStringLiteral("register"), QString(), QStringLiteral("code"), std::nullopt};
        auto state = std::make_unique<CodeRequestPageState>(NavigationContext(), std::move(args), std::move(dependencies));
        processPendingEvents();
        return state;
    }

    static void click(PageView& view, QQuickItem* item)
    {
        // The item's centre is mapped to the scene and the click sent to the window, so an item
        // that is covered or out of place does not get it.
        QTest::mouseClick(view.window(), Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        processPendingEvents();
    }

    ScriptedService m_service;
};

TEST_F(PhoneEntryView, PickerSearchAndChoice)
{
    auto state = makeState({{"phone_register_status", "on"}, {"default_register_method", "phone"},
                            {"phone_countries", "CN|GB|HK"}, {"default_iso_code", "CN"}});
    PageView view("CodeRequestPage", state.get());
    QQuickItem* entry = view.item(QStringLiteral("phone_field"));
    ASSERT_TRUE(entry && entry->isVisible());
    // The picker is opened by calling the item's method by name, so this test does not cover the
    // tap that normally opens it.
    QMetaObject::invokeMethod(entry, "openPicker");
    processPendingEvents();
    QQuickItem* search = view.item(QStringLiteral("country_dial_code_search"));
    ASSERT_TRUE(search);
    // No item is focused first: the text arrives in the search box because opening the picker
    // gives it the focus.
    view.type(QStringLiteral("852"));
    EXPECT_EQ(state->phone()->search(), QStringLiteral("852"));
    QQuickItem* list = view.item(QStringLiteral("phoneCountries"));
    ASSERT_TRUE(list);
    // The list creates its rows when it is laid out. Forcing that here means the Hong Kong row can
    // be found without waiting for a frame.
    QMetaObject::invokeMethod(list, "forceLayout");
    processPendingEvents();
    EXPECT_EQ(list->property("count").toInt(), 1);
    QQuickItem* hongKong = view.item(QStringLiteral("phoneCountry_HK"));
    ASSERT_TRUE(hongKong);
    click(view, hongKong);
    EXPECT_EQ(state->phone()->isoCode(), QStringLiteral("HK"));
    EXPECT_FALSE(entry->property("pickerOpen").toBool());
    EXPECT_EQ(view.item(QStringLiteral("phoneDialCode"))->property("text").toString(), QStringLiteral("+852"));

    // Again nothing is focused by hand. The digits land in the number field, so choosing a country
    // must have given the focus back to it.
    view.type(QStringLiteral("9123"));
    EXPECT_EQ(state->phone()->text(), QStringLiteral("9123"));
    // The contact is the dial code and the digits without the plus: 852 and 9123 give 8529123.
    EXPECT_EQ(state->currentContact(), QStringLiteral("8529123"));
}

TEST_F(PhoneEntryView, EnterInEachEntrySends)
{
    // Each row turns on one method through the config, and an empty config leaves email. The sent
    // text may differ from the typed one: the phone number gains 86 in front, and "Ann_Lee" goes
    // out in lower case.
    const struct {
        const char* method;
        Json config;
        const char* typed;
        const char* sent;
    } cases[] = {
        {"email", Json::object(), "ann@example.com", "ann@example.com"},
        {"phone",
         Json{{"phone_register_status", "on"}, {"default_register_method", "phone"}, {"default_iso_code", "CN"}},
         "13900000001", "8613900000001"},
        {"username", Json{{"username_register_status", "on"}, {"default_register_method", "username"}}, "Ann_Lee",
         "ann_lee"},
    };
    // The service is not cleared between rows, so its list of requests grows. This counter holds
    // the total expected so far: 1, 2, then 3.
    std::size_t requests = 0;
    for (const auto& c : cases) {
        // The code is not answered within the test: the send stays busy.
        m_service.reply(QStringLiteral("/api/v3/send_verification/signup"), Json{{"data", {{"status", "ok"}}}}, 1h);
        auto state = makeState(c.config);
        ASSERT_EQ(state->method(), QString::fromLatin1(c.method));
        PageView view("CodeRequestPage", state.get());
        // The objectName is built from the method, for example "phone_field", so the method is
        // checked first.
        QQuickItem* field = view.item(QString::fromLatin1(c.method) + QStringLiteral("_field"));
        ASSERT_TRUE(field && field->isVisible()) << c.method;
        // The input is looked up inside its own field, because the same objectName is used for the
        // input of all three methods.
        QQuickItem* text = PageView::find(field, QStringLiteral("inputFieldText"));
        ASSERT_TRUE(text) << c.method;
        text->forceActiveFocus();
        view.type(QString::fromUtf8(c.typed));
        view.press(Qt::Key_Return);
        EXPECT_TRUE(state->busy()) << c.method << ": Enter runs the send action";
        const auto sent = m_service.requestsTo(QStringLiteral("/api/v3/send_verification/signup"));
        // The counter is raised inside the check, which evaluates it once. The size is checked
        // before the last request is read below, so that read cannot hit an empty list.
        ASSERT_EQ(sent.size(), ++requests) << c.method;
        EXPECT_EQ(sent.back().body.value("name", ""), c.sent) << c.method;
    }
}

TEST_F(PhoneEntryView, MethodButtonsSwitchTheEntry)
{
    // Two further methods are turned on but no default is named, so the page starts with email.
    auto state = makeState({{"phone_register_status", "on"}, {"username_register_status", "on"}});
    PageView view("CodeRequestPage", state.get());
    EXPECT_TRUE(view.item(QStringLiteral("email_field"))->isVisible());
    EXPECT_TRUE(view.item(QStringLiteral("code_divider"))->isVisible());
    // The method in use has no button at all: the lookup finds nothing, where the entries that are
    // not in use exist but are hidden.
    EXPECT_FALSE(view.item(QStringLiteral("email_register_button")));

    QQuickItem* phoneButton = view.item(QStringLiteral("phone_register_button"));
    ASSERT_TRUE(phoneButton);
    click(view, phoneButton);
    EXPECT_EQ(state->method(), QStringLiteral("phone"));
    EXPECT_TRUE(view.item(QStringLiteral("phone_field"))->isVisible());
    EXPECT_FALSE(view.item(QStringLiteral("email_field"))->isVisible());
    // After the switch the buttons have traded places: email can now be chosen and phone is gone.
    // The new button is created by the click, so it must be looked up after it.
    ASSERT_TRUE(view.item(QStringLiteral("email_register_button")));
    EXPECT_FALSE(view.item(QStringLiteral("phone_register_button")));

    // The username button is still there after the first switch, so one can go from phone to
    // username without passing through email.
    click(view, view.item(QStringLiteral("username_register_button")));
    EXPECT_EQ(state->method(), QStringLiteral("username"));
    EXPECT_TRUE(view.item(QStringLiteral("username_field"))->isVisible());
    EXPECT_TRUE(view.item(QStringLiteral("username_requirements"))->isVisible());
}

} // namespace
} // namespace velmor::app::testing
