// The built-in tables stay complete: every translation key that the app's code and views
// use has a text in both languages, and the two tables agree on keys and placeholders.
//
// How a use of a key is recognised, in C++ and QML alike (every file under app/ ending in
// .cpp, .h or .qml):
//   - a call of a function that takes a key: any function whose name holds "translat"
//     (translate, translateFirst, translated, firstTranslation, SharedViews.translate ...)
//     and the wrappers named in kKeyTakers; the arguments at the taker's key positions
//     count when they are a literal alone ("key", QStringLiteral("key"), QLatin1String("key"),
//     u"key" ...) or a list of them ({"a", QStringLiteral("b")}, ["a", "b"]);
//   - the menus' title table (add({"route", ...}, "title_key")) and a menu item's title set
//     in code (item["title"] = "key");
//   - a line holding "l10n-keys:" followed by keys separated by commas or blanks, for keys
//     that the code puts together at run time (write it next to the code that does).
// A literal joined to something else with "+" is part of a key built at run time and is
// not a key itself, so "error_" + code counts for nothing; nor does a pattern with a
// capitalised place holder ("KIND_invalid_length"). Declare such keys in an "l10n-keys:"
// line when they must exist. A new wrapper that takes keys goes into kKeyTakers.
#include "app/foundation/l10n/locale_model.h"
#include "tests/support/test_paths.h"

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

const QString kLiteral = QStringLiteral(
    R"re((?:(?:QStringLiteral|QLatin1String|QString::fromLatin1|QString::fromUtf8|QStringView)\s*\(\s*|u(?="))?)re"
    R"re("([A-Za-z0-9_]+)"\s*\)?)re");

// A literal key standing alone as one argument or element.
const QRegularExpression& aloneLiteral()
{
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*)") + kLiteral + QStringLiteral(R"(\s*$)"));
    return pattern;
}

// Functions whose name does not say "translat" but whose arguments at these positions are
// keys (or lists of keys).
struct KeyTaker {
    const char* name;
    std::initializer_list<int> positions;
};
constexpr KeyTaker kKeyTakers[] = {
    {"pageText", {0}},        {"firstPageText", {0}},      {"pageKeys", {0}},  {"reasonKeys", {0}},
    {"firstText", {0}},       {"remoteOrTranslated", {0}}, {"countText", {0}}, {"failureDialog", {0}},
    {"showFailure", {0}},     {"showSuccess", {0, 2}},     {"noticeDialogOptions", {0}},
};
// Names with "translat" in them that take no key.
const QStringList kNotKeyTakers = {QStringLiteral("translateEcmaPattern")};

std::optional<std::vector<int>> keyPositionsOf(const QString& name)
{
    for (const KeyTaker& taker : kKeyTakers) {
        if (name == QLatin1String(taker.name))
            return std::vector<int>(taker.positions);
    }
    if (name.contains(QLatin1String("ranslat"), Qt::CaseInsensitive) && !kNotKeyTakers.contains(name))
        return std::vector<int>{0};
    return std::nullopt;
}

// The top-level arguments of the call whose "(" is at `open`, split at commas outside
// brackets and string literals; none when the call does not close.
std::optional<QStringList> argumentsAt(const QString& text, qsizetype open)
{
    QStringList arguments;
    int depth = 0;
    qsizetype from = open + 1;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'"' || c == u'\'') {
            for (++i; i < text.size() && text.at(i) != c; ++i) {
                if (text.at(i) == u'\\')
                    ++i;
            }
            continue;
        }
        if (c == u'(' || c == u'[' || c == u'{') {
            ++depth;
        } else if (c == u')' || c == u']' || c == u'}') {
            if (--depth == 0) {
                arguments.append(text.mid(from, i - from));
                return arguments;
            }
        } else if (c == u',' && depth == 1) {
            arguments.append(text.mid(from, i - from));
            from = i + 1;
        }
    }
    return std::nullopt;
}

bool isPattern(const QString& key)
{
    static const QRegularExpression capitals(QStringLiteral("[A-Z]{2,}"));
    return capitals.match(key).hasMatch();
}

// The keys an argument names: a literal alone, or the literals alone of a list.
QStringList keysOfArgument(const QString& argument)
{
    const QRegularExpressionMatch alone = aloneLiteral().match(argument);
    if (alone.hasMatch())
        return {alone.captured(1)};
    static const QRegularExpression list(QStringLiteral(R"(^\s*(?:QStringList\s*)?[\{\[](.*)[\}\]]\s*$)"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch listed = list.match(argument);
    if (!listed.hasMatch())
        return {};
    QStringList keys;
    for (const QString& element : listed.captured(1).split(u',')) {
        const QRegularExpressionMatch one = aloneLiteral().match(element);
        if (one.hasMatch())
            keys.append(one.captured(1));
    }
    return keys;
}

QSet<QString> keysUsedIn(const QString& text)
{
    QSet<QString> keys;
    const auto keep = [&keys](const QString& key) {
        if (!isPattern(key))
            keys.insert(key);
    };

    static const QRegularExpression call(QStringLiteral(R"(\b([A-Za-z_][A-Za-z0-9_]*)\s*\()"));
    for (auto it = call.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const auto positions = keyPositionsOf(match.captured(1));
        if (!positions)
            continue;
        const auto arguments = argumentsAt(text, match.capturedEnd(0) - 1);
        if (!arguments)
            continue;
        for (const int position : *positions) {
            if (position < arguments->size()) {
                for (const QString& key : keysOfArgument(arguments->at(position)))
                    keep(key);
            }
        }
    }

    static const QRegularExpression titleTable(QStringLiteral(R"(\badd\s*\(\s*\{[^}]*\}\s*,\s*)") + kLiteral
                                               + QStringLiteral(R"(\s*\))"));
    static const QRegularExpression titleSet(QStringLiteral(R"(\[\s*"title"\s*\]\s*=\s*)") + kLiteral
                                             + QStringLiteral(R"(\s*;)"));
    for (const QRegularExpression* form : {&titleTable, &titleSet}) {
        for (auto it = form->globalMatch(text); it.hasNext();)
            keep(it.next().captured(1));
    }

    static const QRegularExpression declared(QStringLiteral(R"(l10n-keys:([^\n]*))"));
    for (auto it = declared.globalMatch(text); it.hasNext();) {
        static const QRegularExpression separators(QStringLiteral(R"([,\s]+)"));
        for (const QString& key : it.next().captured(1).split(separators, Qt::SkipEmptyParts))
            keys.insert(key);
    }
    return keys;
}

// Key to the files that use it.
QMap<QString, QStringList> keysUsedInTheApp()
{
    QMap<QString, QStringList> uses;
    const QString root = QString::fromUtf8(velmor::test::paths::sourceRoot()) + QStringLiteral("app");
    QDirIterator files(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QString& key : keysUsedIn(QString::fromUtf8(file.readAll())))
            uses[key].append(path.mid(root.size() - 3));
    }
    return uses;
}

Json builtInTable(const char* language)
{
    QFile file(QStringLiteral(":/") + LocaleModel::builtInTablePath(QString::fromLatin1(language)));
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    const QByteArray bytes = file.readAll();
    return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
}

// The stand-in service's remote table of a language, which the client takes over its own.
QString standInTablePath(const char* language)
{
    return QString::fromUtf8(velmor::test::paths::sourceRoot())
        + QStringLiteral("standins/service/fixtures/translations/%1.json").arg(QString::fromLatin1(language));
}

Json standInTable(const char* language)
{
    QFile file(standInTablePath(language));
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    const QByteArray bytes = file.readAll();
    return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
}

// The top-level keys of a table in the order written, a key written twice listed twice (a
// parse keeps only the last text, so an earlier one is silently lost).
QStringList keysAsWritten(const QByteArray& bytes)
{
    QStringList keys;
    const Json whole = Json::parse(
        bytes.constBegin(), bytes.constEnd(),
        [&keys](int depth, Json::parse_event_t event, Json& parsed) {
            if (event == Json::parse_event_t::key && depth == 1)
                keys << toQString(parsed.get<std::string>());
            return true;
        },
        false);
    if (whole.is_discarded())
        keys.clear();
    return keys;
}

QSet<QString> placeholdersOf(const QString& text)
{
    static const QRegularExpression placeholder(QStringLiteral(R"(\{\{([A-Za-z0-9_]+)\}\})"));
    QSet<QString> names;
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        names.insert(it.next().captured(1));
    return names;
}

TEST(TranslationKeys, AreRecognisedInTheirForms)
{
    struct Case {
        const char* code;
        QStringList keys;
    };
    const Case cases[] = {
        {R"(m.translate(QStringLiteral("alpha")))", {QStringLiteral("alpha")}},
        {R"(seams.translate(QStringLiteral("beta"), std::nullopt);)", {QStringLiteral("beta")}},
        {R"(translate("gamma", {{"x", y}}))", {QStringLiteral("gamma")}},
        {R"(model->translate ( u"delta" ))", {QStringLiteral("delta")}},
        {R"(text: LocaleModel.translate("qml_key"))", {QStringLiteral("qml_key")}},
        {R"(translateFirst({QStringLiteral("first"), QStringLiteral("second")}))",
         {QStringLiteral("first"), QStringLiteral("second")}},
        {R"(LocaleModel.translateFirst(["qml_a", "qml_b"]))", {QStringLiteral("qml_a"), QStringLiteral("qml_b")}},
        {R"(translateFirst({QStringLiteral("error_") + code, QStringLiteral("error_503_with_code")}))",
         {QStringLiteral("error_503_with_code")}},
        {R"(translate(QStringLiteral("app_name_") + source))", {}},
        {R"(translate(key); translate(QStringLiteral("two words")); translateEcmaPattern("x");)", {}},
        {R"(options.title = translated("device_logged_out_title");)", {QStringLiteral("device_logged_out_title")}},
        {R"(firstPageText(pageKeys({"placeholder_new", "placeholder"}), true))",
         {QStringLiteral("placeholder_new"), QStringLiteral("placeholder")}},
        {R"(showSuccess("done_title", pageText("done_msg", QStringLiteral("not_a_key")), "done_button"))",
         {QStringLiteral("done_title"), QStringLiteral("done_msg"), QStringLiteral("done_button")}},
        {R"(reasonKeys({"KIND_too_long", "too_long"}, kind))", {QStringLiteral("too_long")}},
        {R"(add({"nodes", "nodesVip"}, "menu_nodes"); add({"home"}, 0xE318); points["title"] = "my_point";)",
         {QStringLiteral("menu_nodes"), QStringLiteral("my_point")}},
        {R"(SharedViews.translate("qml_hint").arg(translated(name)))", {QStringLiteral("qml_hint")}},
        {R"x(translateFirst({"key_one", QStringLiteral("key_two")}, TranslateOptions{.defaultText = u")"}); translate()x",
         {QStringLiteral("key_one"), QStringLiteral("key_two")}},
        {"// l10n-keys: one, two three\nnext line \"four\"",
         {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}},
    };
    for (const Case& c : cases) {
        QSet<QString> expected(c.keys.begin(), c.keys.end());
        EXPECT_EQ(keysUsedIn(QString::fromUtf8(c.code)), expected) << c.code;
    }
}

TEST(TranslationKeys, UsedInTheAppHaveTextsInBothTables)
{
    const QMap<QString, QStringList> uses = keysUsedInTheApp();
    ASSERT_FALSE(uses.isEmpty()) << "no key found under app/: is the source folder right?";
    for (const char* language : {"en", "zh_hans"}) {
        const Json table = builtInTable(language);
        ASSERT_TRUE(table.is_object()) << language;
        for (auto it = uses.constBegin(); it != uses.constEnd(); ++it) {
            EXPECT_TRUE(table.contains(toUtf8String(it.key())))
                << "\"" << it.key().toStdString() << "\" has no " << language << " text; used in "
                << it.value().join(QStringLiteral(", ")).toStdString();
        }
    }
}

// The stand-in service sends a whole English table, as a deployment does, so the demo and the
// tests against it show no raw key either.
TEST(TranslationKeys, UsedInTheAppHaveTextsInTheStandInTranslations)
{
    QFile file(QString::fromUtf8(velmor::test::paths::sourceRoot()) + QStringLiteral("standins/service/fixtures/translations/en.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const Json table = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    ASSERT_TRUE(table.is_object());
    const QMap<QString, QStringList> uses = keysUsedInTheApp();
    ASSERT_FALSE(uses.isEmpty());
    for (auto it = uses.constBegin(); it != uses.constEnd(); ++it) {
        EXPECT_TRUE(table.contains(toUtf8String(it.key())))
            << "\"" << it.key().toStdString() << "\" is not in the stand-in's English translations; used in "
            << it.value().join(QStringLiteral(", ")).toStdString();
    }
}

TEST(TranslationKeys, BothTablesHoldTheSameKeysWithTheSamePlaceholders)
{
    const Json english = builtInTable("en");
    const Json chinese = builtInTable("zh_hans");
    ASSERT_TRUE(english.is_object());
    ASSERT_TRUE(chinese.is_object());
    for (const auto& [key, text] : english.items()) {
        ASSERT_TRUE(text.is_string()) << key;
        EXPECT_FALSE(text.get<std::string>().empty()) << key;
        const auto other = chinese.find(key);
        if (other == chinese.end() || !other->is_string()) {
            ADD_FAILURE() << "\"" << key << "\" has no Simplified Chinese text";
            continue;
        }
        EXPECT_FALSE(other->get<std::string>().empty()) << key;
        EXPECT_EQ(placeholdersOf(toQString(text.get<std::string>())), placeholdersOf(toQString(other->get<std::string>())))
            << "placeholders of \"" << key << "\"";
    }
    for (const auto& [key, text] : chinese.items())
        EXPECT_TRUE(english.contains(key)) << "\"" << key << "\" has no English text";
}

// The remote table wins over the built-in one, so a text mended in one table only is still
// shown unmended: for every key both hold, the stand-in says what the built-in table says.
TEST(TranslationKeys, TheStandInSaysWhatTheBuiltInTableSaysForEveryKeyBothHold)
{
    for (const char* language : {"en", "zh_hans"}) {
        const Json builtIn = builtInTable(language);
        const Json standIn = standInTable(language);
        ASSERT_TRUE(builtIn.is_object()) << language;
        ASSERT_TRUE(standIn.is_object()) << language;
        std::size_t shared = 0;
        for (const auto& [key, text] : standIn.items()) {
            const auto own = builtIn.find(key);
            if (own == builtIn.end())
                continue;
            ++shared;
            EXPECT_EQ(text, *own) << language << " \"" << key << "\": the stand-in's text is not the built-in one";
        }
        EXPECT_GT(shared, 100U) << language << ": the tables share hardly a key; is the path right?";
    }
}

TEST(TranslationKeys, EachTableWritesEachKeyOnce)
{
    for (const QString& path : {QStringLiteral(":/") + LocaleModel::builtInTablePath(QStringLiteral("en")),
                                QStringLiteral(":/") + LocaleModel::builtInTablePath(QStringLiteral("zh_hans")),
                                standInTablePath("en"), standInTablePath("zh_hans")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QStringList keys = keysAsWritten(file.readAll());
        ASSERT_FALSE(keys.isEmpty()) << path.toStdString();
        QSet<QString> seen;
        for (const QString& key : keys) {
            EXPECT_FALSE(seen.contains(key)) << "\"" << key.toStdString() << "\" is written twice in " << path.toStdString();
            seen.insert(key);
        }
    }
}

} // namespace
} // namespace velmor::app
