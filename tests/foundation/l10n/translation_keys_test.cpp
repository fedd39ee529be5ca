// The built-in tables stay complete: every translation key that the app's code and views
// use has a text in both languages, and the two tables agree on keys and placeholders.
//
// How a use of a key is recognised, in C++ and QML alike (every file under app/ ending in
// .cpp, .h or .qml):
//   - translate("key" ...), also with the literal wrapped as QStringLiteral("key"),
//     QLatin1String("key"), QString::fromLatin1("key") or u"key": any function or method
//     named translate whose first argument is that literal alone;
//   - translateFirst({"a", QStringLiteral("b")}) and translateFirst(["a", "b"]): every list
//     element that is a literal alone;
//   - a line holding "l10n-keys:" followed by keys separated by commas or blanks, for keys
//     that the code puts together at run time (write it next to the code that does).
// A literal joined to something else with "+" is part of a key built at run time and is
// not a key itself, so "error_" + code counts for nothing; declare such keys in an
// "l10n-keys:" line when they must exist.
#include "app/foundation/l10n/locale_model.h"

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

QSet<QString> keysUsedIn(const QString& text)
{
    QSet<QString> keys;

    static const QRegularExpression single(QStringLiteral(R"(\btranslate\s*\(\s*)") + kLiteral
                                           + QStringLiteral(R"(\s*([,)+]))"));
    for (auto it = single.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.captured(2) != u"+")
            keys.insert(match.captured(1));
    }

    static const QRegularExpression list(QStringLiteral(R"(\btranslateFirst\s*\(\s*(?:QStringList\s*)?[\{\[]([^\}\]]*)[\}\]])"));
    for (auto it = list.globalMatch(text); it.hasNext();) {
        for (const QString& element : it.next().captured(1).split(u',')) {
            const QRegularExpressionMatch alone = aloneLiteral().match(element);
            if (alone.hasMatch())
                keys.insert(alone.captured(1));
        }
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
    const QString root = QStringLiteral(VELMOR_SOURCE_DIR) + QStringLiteral("/app");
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

} // namespace
} // namespace velmor::app
