// The language model on its own: the start language, look-ups with their fallbacks,
// placeholders with the built-in values, built-in table merges, the language switch,
// error handling and the small language pickers.
#include "l10n_test_fixture.h"

#include "app/foundation/l10n/localized_value.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/transport_translation.h"

#include <QFile>
#include <QSignalSpy>

#include <stdexcept>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;

// Drives the language model with small in-memory tables and checks its answers together with its
// effects outside the model: the stored preference, analytics parameters, status map, titles, tray
// updates and remote configuration. Tests steer it through the identity and the replaceable
// functions of configSeams(), which must be set before the step that reads them. A model usually
// starts in one language, takes its tables from a loader, and then answers look-ups or changes
// language. Where reads or writes may finish through the event loop, a test processes pending
// events before it looks at the result. The last three tests need no model and check free helpers
// for localized values, language parts and locale tags.
const QByteArray kEnglish = R"({"hello":"Hello {{name}}","only_en":"English only","second":"Second",
    "language_set":"Language: {{lang}}","zh_hans":"Chinese","unexpected_error":"Unexpected!",
    "app_name_velmor":"Velmor from the table"})";
// The gaps matter as much as the texts. There is no "only_en" and no product name here, so
// look-ups in Chinese have to show what happens when only the English table holds a key. The entry
// "zh_hans" gives the language's display name under its own code, which the picker test relies on.
const QByteArray kChinese = R"({"hello":"你好 {{name}}","second":"第二","zh_hans":"简体中文",
    "language_set":"语言：{{lang}}","en":"英语"})";

class LocaleModelTest : public LocaleTest {};

// One row of the start-language table: three inputs, then the language chosen and the preference
// left behind. An absent `stored` means that the preference does not exist, and an absent
// `storedAfter` means that the model must not have written one.
struct StartCase {
    const char* name;
    std::optional<const char*> override;
    std::optional<const char*> stored;
    const char* platform;
    const char* language;
    std::optional<const char*> storedAfter;
};

TEST_F(LocaleModelTest, ChoosesTheStartLanguage)
{
    // The inputs rank as start option, stored choice, platform locale. A language derived from the
    // platform alone is not written back, so it can follow the platform next time. It is written
    // when it replaces an unusable stored code: "fr" stored on a zh_CN platform gives zh_hans and
    // leaves zh_hans stored.
    const StartCase cases[] = {
        {"Chinese of the mainland", std::nullopt, std::nullopt, "zh_CN", "zh_hans", std::nullopt},
        {"Chinese of another region", std::nullopt, std::nullopt, "zh_TW", "zh_hans", std::nullopt},
        {"Chinese in the script form", std::nullopt, std::nullopt, "zh_Hans_CN", "zh_hans", std::nullopt},
        {"English", std::nullopt, std::nullopt, "en_GB", "en", std::nullopt},
        {"any other language", std::nullopt, std::nullopt, "fr_FR", "en", std::nullopt},
        {"no locale at all", std::nullopt, std::nullopt, "", "en", std::nullopt},
        {"the stored choice wins over the platform", std::nullopt, "en", "zh_CN", "en", "en"},
        {"an unknown stored code is replaced", std::nullopt, "fr", "zh_CN", "zh_hans", "zh_hans"},
        {"the start option wins and is stored", "zh_hans", "en", "en_US", "zh_hans", "zh_hans"},
        {"the start option is stored when nothing was", "en", std::nullopt, "zh_CN", "en", "en"},
    };
    for (const StartCase& c : cases) {
        // The preferences are shared by the rows, and some rows make the model write to them. The
        // row before the last leaves "zh_hans" behind, so without this removal the last row would
        // not begin with nothing stored.
        ASSERT_TRUE(runTask(m_preferences->remove(QStringLiteral("langCode"))));
        if (c.stored) {
            ASSERT_TRUE(runTask(m_preferences->setString(QStringLiteral("langCode"), QString::fromLatin1(*c.stored))));
        }
        const std::optional<QString> override =
            c.override ? std::optional<QString>(QString::fromLatin1(*c.override)) : std::nullopt;
        // Has to be in place before the model is built, because the language is already chosen
        // when construction returns. The lambda keeps its own copy of the row's value.
        configSeams().startLanguageOverride = [override] { return override; };

        const auto model = modelWith(std::nullopt, std::nullopt, QString::fromLatin1(c.platform));
        EXPECT_EQ(model->language(), QString::fromLatin1(c.language)) << c.name;
        // The model and the application-wide language must agree from the start, since code
        // without a model at hand reads the latter.
        EXPECT_EQ(appLanguage(), QString::fromLatin1(c.language)) << c.name;
        const std::optional<QString> storedAfter =
            c.storedAfter ? std::optional<QString>(QString::fromLatin1(*c.storedAfter)) : std::nullopt;
        EXPECT_EQ(m_preferences->getString(QStringLiteral("langCode")), storedAfter) << c.name;
    }
}

TEST_F(LocaleModelTest, SettingTheLanguageTellsAnalyticsAndTheStatusMap)
{
    // No tables are given: the language code reaches analytics and the status map whether or not
    // the language has any texts.
    const auto model = modelWith(std::nullopt, std::nullopt);
    EXPECT_EQ(m_analytics->defaultParameters()["lang_code"], "en");
    EXPECT_EQ(globalStatus().values()["lang_code"], "en");

    // Building the model has already reported "en". Dropping those calls makes the emptiness check
    // below speak about the repeated call alone.
    m_backend->clear();
    model->setLanguage(QStringLiteral("en"));
    // A report could still be waiting in the event loop, so the queue is emptied before the test
    // concludes that nothing was sent.
    processPendingEvents();
    EXPECT_TRUE(m_backend->calls().empty()) << "the same language, already known to analytics";

    model->setLanguage(QStringLiteral("zh_hans"));
    processPendingEvents();
    EXPECT_EQ(model->language(), QStringLiteral("zh_hans"));
    EXPECT_EQ(m_analytics->defaultParameters()["lang_code"], "zh_hans");
    EXPECT_EQ(globalStatus().values()["lang_code"], "zh_hans");
}

TEST_F(LocaleModelTest, BuildsTheProductNameKeysFromTheSource)
{
    m_identity.source = QStringLiteral("a|b");
    // The keys run from the most specific to the most general: the whole source, each part between
    // the bars, then the two fixed names. "a|b" therefore gives a|b, a, b, velmor, brello.
    EXPECT_EQ(modelWith(std::nullopt, std::nullopt)->appNameKeys(),
              (QStringList{QStringLiteral("app_name_a|b"), QStringLiteral("app_name_a"), QStringLiteral("app_name_b"),
                           QStringLiteral("app_name_velmor"), QStringLiteral("app_name_brello")}));
    // A source equal to a fixed name must not list its key twice. The first place is kept, so
    // brello comes before velmor here, the reverse of the fixed order above.
    m_identity.source = QStringLiteral("brello");
    EXPECT_EQ(modelWith(std::nullopt, std::nullopt)->appNameKeys(),
              (QStringList{QStringLiteral("app_name_brello"), QStringLiteral("app_name_velmor")}));
}

TEST_F(LocaleModelTest, NamesTheProductFromTheTablesOrItsBuiltInName)
{
    // With no table at all none of the name keys has a text, so the built-in name of the current
    // language is used.
    const auto bare = modelWith(std::nullopt, std::nullopt);
    EXPECT_EQ(bare->appName(), QStringLiteral("VelmorVPN"));
    const auto model = modelWith(kEnglish, kChinese);
    EXPECT_EQ(model->appName(), QStringLiteral("Velmor from the table"));
    model->changeLanguage(QStringLiteral("zh_hans"));
    // The English table does hold a name, but it is not borrowed for Chinese: the built-in name of
    // the current language comes before another language's text.
    EXPECT_EQ(model->appName(), QStringLiteral("Velmor加速器")) << "no name key in the Chinese table";
}

TEST_F(LocaleModelTest, TranslatesWithItsFallbacks)
{
    const auto model = modelWith(kEnglish, kChinese);
    struct Case {
        const char* name;
        QString key;
        TranslateOptions options;
        QString expected;
    };
    // The options carry the address of this table, not a copy, so it has to live as long as the
    // cases that point to it.
    const TranslationTables regions{{QStringLiteral("en"), {{QStringLiteral("jp"), QStringLiteral("Japan {{name}}")}}}};
    // The fallbacks differ in whether placeholders are filled. A missing key is returned as its
    // own text and filled, so {{platform}} becomes "macos", while the unknown {{nope}} and the
    // triple-braced form stay as written. A default is returned untouched, even with a known
    // placeholder in it. A look-up in another table does not fall back to the model's own table
    // but shows the key.
    const Case cases[] = {
        {"a text with a built-in placeholder", QStringLiteral("hello"), {}, QStringLiteral("Hello ")},
        {"the caller's value wins", QStringLiteral("hello"), {.args = {{QStringLiteral("name"), QStringLiteral("Ann")}}},
         QStringLiteral("Hello Ann")},
        {"a missing key shows itself, filled", QStringLiteral("no_such_key {{platform}} {{nope}} {{{name}}}"), {},
         QStringLiteral("no_such_key macos {{nope}} {{{name}}}")},
        {"a default comes back exactly", QStringLiteral("no_such_key"),
         {.defaultText = QStringLiteral("Fallback {{platform}}")}, QStringLiteral("Fallback {{platform}}")},
        {"a default does not hide a text", QStringLiteral("second"), {.defaultText = QStringLiteral("x")},
         QStringLiteral("Second")},
        {"another language", QStringLiteral("second"), {.language = QStringLiteral("zh_hans")}, QStringLiteral("第二")},
        {"another table", QStringLiteral("jp"), {.table = &regions}, QStringLiteral("Japan ")},
        {"another table lacks the model's keys", QStringLiteral("second"), {.table = &regions},
         QStringLiteral("second")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(model->translate(c.key, c.options), c.expected) << c.name;

    // This overload takes the placeholder values directly instead of a TranslateOptions. A value
    // need not be a string: the number 7 is written out as "7".
    EXPECT_EQ(model->translate(QStringLiteral("hello"), QVariantMap{{QStringLiteral("name"), 7}}),
              QStringLiteral("Hello 7"));
}

TEST_F(LocaleModelTest, TranslatesTheFirstKeyThatHasAText)
{
    const auto model = modelWith(kEnglish, kChinese);
    const QString missing = QStringLiteral("missing_one");
    // Keys are tried in the order given and the first one with a text ends the search, so a later
    // key counts only when the earlier ones are missing.
    EXPECT_EQ(model->translateFirst({missing, QStringLiteral("second")}), QStringLiteral("Second"));
    EXPECT_EQ(model->translateFirst({QStringLiteral("only_en"), QStringLiteral("second")}),
              QStringLiteral("English only"));
    // When no key has a text the last one is shown, so callers should put the most general key at
    // the end of the list.
    EXPECT_EQ(model->translateFirst({missing, QStringLiteral("missing_two")}), QStringLiteral("missing_two"));
    // The default takes the place of the last key and, as in translate(), comes back with its
    // placeholders unfilled.
    EXPECT_EQ(model->translateFirst({missing}, {.defaultText = QStringLiteral("dflt {{name}}")}),
              QStringLiteral("dflt {{name}}"));
    // An empty list has no last key to show, so the result is an empty text.
    EXPECT_EQ(model->translateFirst({}), QString());
    EXPECT_EQ(model->translateFirst({QStringLiteral("hello")}, {.args = {{QStringLiteral("name"), QStringLiteral("B")}}}),
              QStringLiteral("Hello B"));

    // Presence is judged in the current language only.
    model->changeLanguage(QStringLiteral("zh_hans"));
    EXPECT_EQ(model->translateFirst({QStringLiteral("only_en"), QStringLiteral("second")}), QStringLiteral("第二"));
}

TEST_F(LocaleModelTest, FillsTheBuiltInPlaceholderValues)
{
    // Each identity field gets a value of its own, so that a mix-up between two placeholders would
    // show in the result.
    m_identity.appId = QStringLiteral("zorvane");
    m_identity.source = QStringLiteral("clip|board");
    m_identity.channel = QStringLiteral("partner");
    m_identity.deviceId = QStringLiteral("dev-1");
    m_identity.osVersion = QStringLiteral("Debian 12");
    m_identity.bundleId = QStringLiteral("com.zorvane.app");
    m_identity.version = QStringLiteral("1.2.3");
    m_identity.build = QStringLiteral("45");
    // {{officialWeb}} is not part of the identity. It is read from the applied configuration,
    // under official_web_domain.
    RemoteConfig::apply(parse(R"({"config":{"official_web_domain":"velmor.example"}})"), QStringLiteral("en"));
    // fillPlaceholders() is called without a model, so {{lang}} can only come from the
    // application-wide language set here.
    configSeams().setLanguage(QStringLiteral("zh_hans"));

    const QString text = QStringLiteral(
        "{{app}} {{source}} {{clipboardSource}} {{channel}} {{platform}} {{device}} {{osVersion}} {{lang}} "
        "{{bundleID}} {{version}} {{build}} {{officialWeb}} [{{token}}] [{{name}}] [{{uid}}]");
    // {{source}} and {{clipboardSource}} are different values: the first gives "velmor" while the
    // second shows the identity's "clip|board" unchanged. With nobody signed in, the three account
    // placeholders become empty instead of staying visible as braces, which the square brackets
    // make checkable.
    EXPECT_EQ(LocaleModel::fillPlaceholders(text),
              QStringLiteral("zorvane velmor clip|board partner macos dev-1 Debian 12 zh_hans com.zorvane.app 1.2.3 45 "
                             "velmor.example [] [] []"));

    // Set after the first fill and effective in the next one: the signed-in user is looked up at
    // each fill, so a sign-in or sign-out needs no refresh here.
    configSeams().signedInUser = [] {
        return SignedInUserView{QStringLiteral("tok"), QStringLiteral("ann"), QStringLiteral("u-9")};
    };
    EXPECT_EQ(LocaleModel::fillPlaceholders(QStringLiteral("{{token}} {{name}} {{uid}}")),
              QStringLiteral("tok ann u-9"));
    // The signed-in user is still "ann". A value given by the caller goes before the built-in one
    // of the same name.
    EXPECT_EQ(LocaleModel::fillPlaceholders(QStringLiteral("{{name}}"), {{QStringLiteral("name"), QStringLiteral("bo")}}),
              QStringLiteral("bo"));
    // The overload for optional texts keeps "no text" apart from an empty text.
    EXPECT_EQ(LocaleModel::fillPlaceholders(std::optional<QString>()), std::nullopt);
}

TEST_F(LocaleModelTest, MergesBuiltInFilesAndDropsBadOnes)
{
    const auto model = modelWith(kEnglish, kChinese);
    ASSERT_TRUE(model->builtInTablesLoaded().isCompleted());
    EXPECT_EQ(model->tables().value(QStringLiteral("en")).value(QStringLiteral("second")), QStringLiteral("Second"));
    EXPECT_EQ(model->tables().value(QStringLiteral("zh_hans")).value(QStringLiteral("second")), QStringLiteral("第二"));

    struct Case {
        const char* name;
        std::optional<QByteArray> file;
    };
    // A bad file is refused whole, not entry by entry. The third one has a usable "second" with
    // the text "S", yet the look-up must still give "Second", because the number under "n" spoils
    // the file. The tables merged earlier stay as they were.
    for (const Case& c : {Case{"not JSON", QByteArray("{\"a\":")}, Case{"a list", QByteArray("[\"a\"]")},
                          Case{"a value that is no text", QByteArray(R"({"second":"S","n":1})")}}) {
        model->mergeTranslations(QStringLiteral("en"), c.file);
        EXPECT_EQ(model->translate(QStringLiteral("second")), QStringLiteral("Second")) << c.name;
        EXPECT_FALSE(model->tables().value(QStringLiteral("en")).contains(QStringLiteral("n"))) << c.name;
    }

    // An unreadable file is ignored; an empty one counts as an empty table.
    const auto unreadable = modelWith(std::nullopt, QByteArray("null"));
    EXPECT_FALSE(unreadable->tables().contains(QStringLiteral("en")));
    EXPECT_TRUE(unreadable->tables().contains(QStringLiteral("zh_hans")));
    EXPECT_TRUE(unreadable->tables().value(QStringLiteral("zh_hans")).isEmpty());
    // Completion means that both files have been dealt with, not that both gave texts. Otherwise
    // one unreadable file would hold up whoever waits for the tables.
    EXPECT_TRUE(unreadable->builtInTablesLoaded().isCompleted());
}

TEST_F(LocaleModelTest, ABuiltInFileOfTheCurrentLanguageRebindsTheViews)
{
    // Holds each file back until the test releases it by language, which makes the moment before a
    // table arrives observable. It is declared ahead of the model so that it outlives the model
    // reading through it.
    GatedTables files;
    LocaleModel::Options options;
    options.platformLocaleName = QStringLiteral("en_US");
    options.loadBuiltIn = files.loader();
    LocaleModel model(options);
    QSignalSpy changed(&model, &LocaleModel::changed);
    // The model is usable before its tables arrive. Look-ups then show the key, which is why the
    // arrival has to make the views look again.
    EXPECT_EQ(model.translate(QStringLiteral("second")), QStringLiteral("second")) << "no table yet";

    // The bytes are handed over within this call: the counts below are checked without processing
    // events.
    files.release(QStringLiteral("en"), kEnglish);
    EXPECT_EQ(changed.count(), 1);
    // The new table carries app_name_velmor, so the product name may have changed with it and both
    // the title and the tray are set again, once each.
    EXPECT_EQ(m_titles, QStringList{QStringLiteral("Velmor from the table")});
    EXPECT_EQ(m_trayUpdates, 1);
    files.release(QStringLiteral("zh_hans"), kChinese);
    EXPECT_EQ(changed.count(), 1) << "another language's table changes nothing on screen";
    EXPECT_TRUE(model.builtInTablesLoaded().isCompleted());
}

// Held back for after the first frame: the tables of the languages the start does not show.
TEST_F(LocaleModelTest, TablesOfOtherLanguagesWaitUntilAskedForOrChosen)
{
    // Records the path of each read in the order asked for, across the models built below. It is
    // cleared before each new model.
    QStringList read;
    const auto modelOn = [&](const char* platform) {
        // The files of one model: the reader hands their bytes over.
        const auto tables =
            std::make_shared<std::pair<std::optional<QByteArray>, std::optional<QByteArray>>>(kEnglish, kChinese);
        LocaleModel::Options options;
        options.platformLocaleName = QString::fromLatin1(platform);
        options.otherTablesLater = true;
        // The loader shares ownership of the bytes, so they stay available for reads made after
        // this helper has returned. The path is recorded before it is moved on.
        options.loadBuiltIn = [tables, &read](QString path) {
            read.append(path);
            return fixedTable(tables, std::move(path));
        };
        auto model = std::make_unique<LocaleModel>(std::move(options));
        // Lets the reads asked for at the start finish, so that what is still unread afterwards is
        // what the model held back.
        processPendingEvents();
        return model;
    };

    // An English start reads English only, until the rest is asked for.
    auto model = modelOn("en_US");
    EXPECT_EQ(read, QStringList{QStringLiteral("lib/l10n/en.json")});
    EXPECT_EQ(model->translate(QStringLiteral("second")), QStringLiteral("Second"));
    EXPECT_FALSE(model->tables().contains(QStringLiteral("zh_hans")));
    // Loading does not count as completed while a table is still held back, even though the
    // current language is ready for use.
    EXPECT_FALSE(model->builtInTablesLoaded().isCompleted());
    model->loadOtherBuiltInTables();
    // The repeated call must not read the file again: the list below holds the Chinese path once.
    model->loadOtherBuiltInTables();
    processPendingEvents();
    EXPECT_EQ(read, (QStringList{QStringLiteral("lib/l10n/en.json"), QStringLiteral("lib/l10n/zh_hans.json")}));
    EXPECT_EQ(model->tables().value(QStringLiteral("zh_hans")).value(QStringLiteral("second")), QStringLiteral("第二"));
    EXPECT_TRUE(model->builtInTablesLoaded().isCompleted());

    // A language chosen before then reads its table first.
    read.clear();
    model = modelOn("en_US");
    // Nobody calls loadOtherBuiltInTables() here. The switch itself brings in the held-back table,
    // and with it the last of the two, so loading completes as well.
    model->changeLanguage(QStringLiteral("zh_hans"));
    processPendingEvents();
    EXPECT_EQ(model->translate(QStringLiteral("second")), QStringLiteral("第二"));
    EXPECT_TRUE(model->builtInTablesLoaded().isCompleted());

    // A Chinese start reads both at once: English is always read.
    read.clear();
    model = modelOn("zh_CN");
    EXPECT_EQ(read.size(), 2);
    EXPECT_EQ(model->translate(QStringLiteral("second")), QStringLiteral("第二"));
    EXPECT_TRUE(model->builtInTablesLoaded().isCompleted());
}

TEST_F(LocaleModelTest, ChangesTheLanguage)
{
    const auto model = modelWith(kEnglish, kChinese);
    QSignalSpy changed(model.get(), &LocaleModel::changed);
    std::vector<QString> reported;
    QStringList regions;
    configSeams().loadNodeRegions = [&regions](const QString& language, OptionalTimeout) { regions << language; };
    RemoteConfig::apply(parse(R"({"config":{"official_web_domain":"english.example"}})"), QStringLiteral("en"));
    // A reply of the other language held from earlier: its values apply at once.
    RemoteConfig::rememberReply(QStringLiteral("zh_hans"), parse(R"({"config":{"official_web_domain":"chinese.example"}})"));

    // Three reasons to refuse: already the current language, not supported, and written in another
    // case. Codes are compared exactly, so "zh_Hans" is not "zh_hans". A refusal neither calls the
    // callback nor announces a change.
    for (const char* refused : {"en", "fr", "zh_Hans"}) {
        model->changeLanguage(QString::fromLatin1(refused), [&reported](const QString& code) { reported.push_back(code); });
        EXPECT_EQ(model->language(), QStringLiteral("en")) << refused;
    }
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(reported.empty());

    // Forgets the titles set while the model was built, so that the list below holds those of the
    // switch alone.
    m_titles.clear();
    model->changeLanguage(QStringLiteral("zh_hans"), [&reported](const QString& code) { reported.push_back(code); });
    EXPECT_EQ(model->language(), QStringLiteral("zh_hans"));
    EXPECT_EQ(appLanguage(), QStringLiteral("zh_hans"));
    EXPECT_EQ(reported, std::vector<QString>{QStringLiteral("zh_hans")});
    // The Chinese table has no name key, so the title of the switch is the built-in Chinese name.
    EXPECT_EQ(m_titles, QStringList{QStringLiteral("Velmor加速器")});
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(model->translate(QStringLiteral("hello")), QStringLiteral("你好 "));
    EXPECT_EQ(RemoteConfig::value(QStringLiteral("official_web_domain")), QStringLiteral("chinese.example"));
    EXPECT_EQ(regions, QStringList{QStringLiteral("zh_hans")});
    // Storing the preference is a task, so its result is read only after the event loop has run.
    // The checks above hold as soon as changeLanguage() returns.
    processPendingEvents();
    EXPECT_EQ(m_preferences->getString(QStringLiteral("langCode")), QStringLiteral("zh_hans"));
}

TEST_F(LocaleModelTest, TheLanguagePickerShowsTheChoiceAndLogsIt)
{
    const auto model = modelWith(kEnglish, kChinese);
    // The model starts in English and nothing else here switches it, so the Chinese message also
    // shows that this call changed the language before the text was looked up.
    onLanguageSwitched(*model, QStringLiteral("zh_hans"));
    processPendingEvents();
    ASSERT_EQ(m_snackBars.size(), 1u);
    // The new code serves as a translation key for its display name. Passed as the caller's value
    // for {{lang}} it wins over the built-in value, which would put the bare code "zh_hans" into
    // the message.
    EXPECT_EQ(m_snackBars[0].first, QStringLiteral("语言：简体中文"));
    EXPECT_EQ(m_snackBars[0].second, 4s);
    bool logged = false;
    // The switch reports more than this event, so the calls are searched by kind and name instead
    // of by position.
    for (const auto& call : m_backend->calls()) {
        if (call.kind == "event" && call.name == "lang_code_switch") {
            const engine::EncodableValue* type = call.parameters.find("type");
            logged = type && std::get<std::string>(*type) == "zh_hans";
        }
    }
    EXPECT_TRUE(logged);
}

TEST_F(LocaleModelTest, HandsErrorsOnByWhatTheySay)
{
    const auto model = modelWith(kEnglish, kChinese);
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool viewContext;
        int invalidSessions;
        // What the message of the error given to the handler says. Absent means that the handler
        // must not have been called.
        std::optional<std::string> passedOn;
    };
    // The message decides, not the exception type: a plain runtime_error holding "invalid user"
    // ends the session just as an ApiException does. That path needs a view, and without one the
    // error goes to the handler. The thrown 42 has no message, so the handler gets an error with
    // the table's unexpected_error text.
    const Case cases[] = {
        {"an invalid token with a view", std::make_exception_ptr(ApiException(QStringLiteral("invalid token"))), true, 1,
         std::nullopt},
        {"an invalid user inside a longer text", std::make_exception_ptr(std::runtime_error("oops: invalid user 4")), true,
         1, std::nullopt},
        {"an invalid token without a view", std::make_exception_ptr(ApiException(QStringLiteral("invalid token"))),
         false, 0, "ApiException: invalid token"},
        {"another failure", std::make_exception_ptr(std::runtime_error("disk full")), true, 0, "disk full"},
        {"a failure without a message", std::make_exception_ptr(42), true, 0, "Unexpected!"},
    };
    for (const Case& c : cases) {
        m_invalidSessions = 0;
        configSeams().hasViewContext = [view = c.viewContext] { return view; };
        std::optional<std::string> passedOn;
        model->handleError(c.error, [&passedOn](std::exception_ptr error) {
            // Rethrowing is how the message is read out of an exception_ptr. Only std::exception
            // is caught, so the 42 has to arrive already replaced by an error with a message.
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                passedOn = e.what();
            }
        });
        EXPECT_EQ(m_invalidSessions, c.invalidSessions) << c.name;
        EXPECT_EQ(passedOn, c.passedOn) << c.name;
    }
    // Without a handler nothing is passed on, and nothing breaks.
    model->handleError(std::make_exception_ptr(std::runtime_error("x")));
}

TEST_F(LocaleModelTest, TheAppModelServesTheConfigurationAndTheTransport)
{
    auto model = modelWith(kEnglish, kChinese);
    // Without an app model the free function still answers, with the key itself.
    EXPECT_EQ(translate(QStringLiteral("second")), QStringLiteral("second")) << "no app model yet";
    setAppLocaleModel(model.get());
    EXPECT_EQ(appLocaleModel(), model.get());
    EXPECT_EQ(localeModelOf().get(), model.get());
    EXPECT_EQ(translateFirst({QStringLiteral("nope"), QStringLiteral("hello")}, {{QStringLiteral("name"), QStringLiteral("T")}}),
              QStringLiteral("Hello T"));
    QSignalSpy changed(model.get(), &LocaleModel::changed);
    // The configuration knows no model and announces a change through this function. The
    // registered app model turns it into its own signal.
    configSeams().notifyLocaleListeners();
    EXPECT_EQ(changed.count(), 1);

    // Destroying the model also takes it back as the app model, so later look-ups fall back to
    // keys instead of reaching a dead object.
    model.reset();
    EXPECT_EQ(appLocaleModel(), nullptr);
    EXPECT_EQ(translate(QStringLiteral("second")), QStringLiteral("second"));
    // With no app model the caller gets a model made for it. It owns that model through the shared
    // pointer.
    const std::shared_ptr<LocaleModel> fresh = localeModelOf();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(appLocaleModel(), nullptr) << "a model made for a caller without a view is not the app's";
}

TEST_F(LocaleModelTest, ShipsBothBuiltInTablesAsResources)
{
    for (const char* language : {"en", "zh_hans"}) {
        QFile file(QStringLiteral(":/") + LocaleModel::builtInTablePath(QString::fromLatin1(language)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << language;
    }
    // Default options, so the tables come from the resources through the model's own loader. The
    // events must run before loading can be complete.
    LocaleModel model;
    processPendingEvents();
    ASSERT_TRUE(model.builtInTablesLoaded().isCompleted());
    // The language is named in both look-ups, which keeps the result independent of the locale of
    // the machine that runs the test.
    EXPECT_EQ(model.translate(QStringLiteral("popup_dismiss"), {.language = QStringLiteral("en")}), QStringLiteral("OK"));
    EXPECT_EQ(model.translate(QStringLiteral("popup_dismiss"), {.language = QStringLiteral("zh_hans")}),
              QStringLiteral("好的"));
}

TEST(LocalizedValue, PicksTheLanguagesEntry)
{
    struct Case {
        const char* value;
        const char* language;
        const char* expected;
    };
    // The order is the entry of the language, then "cn", then an empty text, and a null entry
    // counts as absent. "cn" serves English too: {"cn":"Only"} gives "Only" for "en". A value that
    // is no object is used for any language, with numbers written as JSON writes them, so 2.0
    // stays "2.0".
    const Case cases[] = {
        {R"({"en":"Hi","zh_hans":"嗨","cn":"Cn"})", "zh_hans", "嗨"},
        {R"({"en":"Hi","cn":"Cn"})", "zh_hans", "Cn"},
        {R"({"cn":"Only"})", "en", "Only"},
        {R"({"en":null,"cn":"Cn"})", "en", "Cn"},
        {R"({"fr":"Salut"})", "en", ""},
        {R"({"en":12})", "en", "12"},
        {"12", "en", "12"},
        {"2.0", "en", "2.0"},
        {"\"text\"", "en", "text"},
        {"null", "en", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(localizedValue(Json::parse(c.value), QString::fromLatin1(c.language)), QString::fromUtf8(c.expected))
            << c.value << " in " << c.language;
}

TEST(LanguagePart, TakesThePartBeforeTheFirstUnderscore)
{
    // Only the first underscore counts, and the result is in lower case: JP_Tokyo_2 gives "jp".
    EXPECT_EQ(languagePartOf(QStringLiteral("JP_Tokyo_2")), QStringLiteral("jp"));
    EXPECT_EQ(languagePartOf(QStringLiteral("US")), QStringLiteral("us"));
    EXPECT_EQ(languagePartOf(QString()), QString());
    EXPECT_EQ(languagePartOf(QStringLiteral("TW_1")), QStringLiteral("tw"));
    // The second argument folds "tw" into "cn". Without it, as in the line above, the part is
    // returned as it is.
    EXPECT_EQ(languagePartOf(QStringLiteral("TW_1"), true), QStringLiteral("cn"));
}

TEST(LocaleTag, ReadsLanguageAndScript)
{
    const QLocale chinese = parseLocaleTag(QStringLiteral("zh_hans"));
    EXPECT_EQ(chinese.language(), QLocale::Chinese);
    EXPECT_EQ(chinese.script(), QLocale::SimplifiedHanScript);
    EXPECT_EQ(parseLocaleTag(QStringLiteral("en")).language(), QLocale::English);
    // A tag that cannot be read gives English, so callers need no check of their own.
    EXPECT_EQ(parseLocaleTag(QStringLiteral("??")).language(), QLocale::English);
    EXPECT_EQ(LocaleModel::supportedLocales().size(), 2);
}

} // namespace
} // namespace velmor::app
