// velmor-gallery renders every page it lists, in both styles, to real pictures, on which
// every text it shows reads against its own ground.
#include "tests/support/test_paths.h"
#include "tests/support/text_contrast.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

QString galleryProgram()
{
    return QString::fromUtf8(velmor::test::paths::galleryProgram());
}

// The gallery is drawn once, with its text maps: a drawing of every page takes a minute and
// more, so the pictures and their texts are checked in one case.
class Gallery : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<QTemporaryDir>();
        QProcess list;
        list.start(galleryProgram(), {QStringLiteral("--list")});
        if (!list.waitForFinished(30'000) || list.exitCode() != 0) {
            s_problem = "velmor-gallery --list failed";
            return;
        }
        s_pages = QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        if (s_pages.isEmpty() || !s_folder->isValid()) {
            s_problem = "no pages, or no folder to draw them in";
            return;
        }
        // Each page waits for its pictures in real time; four processes share the pages.
        constexpr int kShards = 4;
        std::vector<std::unique_ptr<QProcess>> shards;
        for (int shard = 0; shard < kShards; ++shard) {
            auto& gallery = shards.emplace_back(std::make_unique<QProcess>());
            gallery->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            gallery->start(galleryProgram(), {s_folder->path(), QStringLiteral("--text-maps"), QStringLiteral("--shard"),
                                              QStringLiteral("%1/%2").arg(shard).arg(kShards)});
        }
        for (auto& gallery : shards) {
            if (!gallery->waitForFinished(110'000) || gallery->exitStatus() != QProcess::NormalExit ||
                gallery->exitCode() != 0)
                s_problem = "a gallery process failed or did not finish";
        }
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    void SetUp() override { ASSERT_TRUE(s_problem.empty()) << s_problem; }

    static QString pathOf(const QString& page, const char* style, const char* suffix)
    {
        return QDir(s_folder->path()).filePath(page + QLatin1Char('-') + QLatin1String(style) + QLatin1String(suffix));
    }

    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline QStringList s_pages;
    static inline std::string s_problem;
};

void expectTextsReadAgainstTheirGround(const QStringList& pages,
                                       const std::function<QString(const QString&, const char*, const char*)>& pathOf);

TEST_F(Gallery, RendersEveryPageInBothStylesToPicturesWhoseTextsRead)
{
    const QStringList& pages = s_pages;
    QTemporaryDir& folder = *s_folder;
    for (const QString& page : pages) {
        for (const char* style : {"brello", "zorvane"}) {
            const QString path = pathOf(page, style, ".png");
            SCOPED_TRACE(path.toStdString());
            QImage image;
            ASSERT_TRUE(image.load(path, "PNG"));
            EXPECT_EQ(image.size(), QSize(420, 720));
            // Something was drawn: a picture of one colour is an empty window.
            QSet<QRgb> colours;
            for (int y = 0; y < image.height() && colours.size() < 3; y += 7) {
                for (int x = 0; x < image.width(); x += 7)
                    colours.insert(image.pixel(x, y));
            }
            EXPECT_GE(colours.size(), 3);
        }
    }

    // The two styles draw the same page differently.
    QImage light(QDir(folder.path()).filePath(pages.first() + QStringLiteral("-brello.png")));
    QImage dark(QDir(folder.path()).filePath(pages.first() + QStringLiteral("-zorvane.png")));
    EXPECT_NE(light, dark);

    // The saved gift poster lies in the gallery's downloads folder, and its code reads back.
    const QString poster = QDir(folder.path()).filePath(QStringLiteral("downloads/velmor_gift_8F3K2Q9Z.png"));
    EXPECT_TRUE(QImage(poster).width() > 0) << poster.toStdString();
    const QString reader = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (!reader.isEmpty()) {
        QProcess decode;
        decode.start(reader, {QStringLiteral("--raw"), QStringLiteral("-q"), poster});
        ASSERT_TRUE(decode.waitForFinished(30'000));
        EXPECT_EQ(QString::fromUtf8(decode.readAllStandardOutput()).trimmed(),
                  QStringLiteral("https://velmor.example/gift?sc=8F3K2Q9Z&u=1042"));
    }

    // Without a folder it refuses to run.
    QProcess bare;
    bare.start(galleryProgram(), {});
    ASSERT_TRUE(bare.waitForFinished(30'000));
    EXPECT_NE(bare.exitCode(), 0);

    expectTextsReadAgainstTheirGround(pages, &Gallery::pathOf);
}

// The findings of the contrast check that are known and left open for now: lines of a
// picture's name ("<page>-<look>"), an item's name (as the text map gives it), both with "*"
// for any run of characters, and what the fault is after "#".
struct OpenFinding {
    QRegularExpression picture;
    QRegularExpression item;
    QString line;
};

std::vector<OpenFinding> readOpenFindings()
{
    std::vector<OpenFinding> open;
    QFile file(QString::fromUtf8(velmor::test::paths::galleryContrastOpen()));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ADD_FAILURE() << "cannot read " << file.fileName().toStdString();
        return open;
    }
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString line = raw.section(u'#', 0, 0).trimmed();
        const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        if (parts.size() != 2) {
            ADD_FAILURE() << "not a picture and an item: " << raw.toStdString();
            continue;
        }
        const auto pattern = [](const QString& glob) {
            return QRegularExpression(QRegularExpression::anchoredPattern(
                QRegularExpression::escape(glob).replace(QStringLiteral("\\*"), QStringLiteral(".*"))));
        };
        open.push_back({pattern(parts[0]), pattern(parts[1]), line});
    }
    return open;
}

// Every text a page shows, in both looks, stands out from what it is drawn on: 4.5:1 for body
// text, 3:1 for large text, measured on the picture without the text. Texts of disabled
// controls, and texts that a dialog or sheet drawn later covers, are not read. The findings
// the open list names are reported, not failed; a line of it that no finding matches fails,
// until it is taken off.
void expectTextsReadAgainstTheirGround(const QStringList& pages,
                                       const std::function<QString(const QString&, const char*, const char*)>& pathOf)
{
    const std::vector<OpenFinding> open = readOpenFindings();
    std::vector<int> openMatched(open.size(), 0);
    QStringList unreadable;
    int measured = 0;
    int known = 0;
    for (const QString& page : pages) {
        for (const char* style : {"brello", "zorvane"}) {
            QFile mapFile(pathOf(page, style, ".texts.json"));
            ASSERT_TRUE(mapFile.open(QIODevice::ReadOnly)) << mapFile.fileName().toStdString();
            const QJsonArray texts = QJsonDocument::fromJson(mapFile.readAll()).array();
            const QImage ground(pathOf(page, style, ".ground.png"));
            ASSERT_FALSE(ground.isNull()) << page.toStdString() << " " << style;
            const QString picture = page + QLatin1Char('-') + QLatin1String(style);
            for (const auto& value : texts) {
                const QJsonObject text = value.toObject();
                if (text.value(QStringLiteral("covered")).toBool() || !text.value(QStringLiteral("enabled")).toBool())
                    continue;
                const QRectF rect(text.value(QStringLiteral("x")).toDouble(), text.value(QStringLiteral("y")).toDouble(),
                                  text.value(QStringLiteral("width")).toDouble(),
                                  text.value(QStringLiteral("height")).toDouble());
                const QColor ink(text.value(QStringLiteral("color")).toString());
                const double pixelSize = text.value(QStringLiteral("pixelSize")).toDouble();
                const bool bold = text.value(QStringLiteral("bold")).toBool();
                const double ratio = velmor::test::textContrastOnGround(ground, rect, ink);
                ++measured;
                if (ratio + 1e-6 >= velmor::test::requiredContrast(pixelSize, bold))
                    continue;
                const QString item = text.value(QStringLiteral("name")).toString();
                bool listed = false;
                for (std::size_t i = 0; i < open.size(); ++i) {
                    if (open[i].picture.match(picture).hasMatch() && open[i].item.match(item).hasMatch()) {
                        ++openMatched[i];
                        listed = true;
                    }
                }
                if (listed) {
                    ++known;
                    continue;
                }
                unreadable << QStringLiteral("%1 %2 \"%3\": %4:1 (%5 px%6, %7)")
                                  .arg(picture, item, text.value(QStringLiteral("text")).toString().left(40))
                                  .arg(ratio, 0, 'f', 2)
                                  .arg(pixelSize)
                                  .arg(bold ? QStringLiteral(" bold") : QString())
                                  .arg(ink.name(QColor::HexArgb));
            }
        }
    }
    EXPECT_GT(measured, pages.size());
    EXPECT_TRUE(unreadable.isEmpty()) << unreadable.size() << " texts below their contrast:\n"
                                      << unreadable.join(u'\n').toStdString();
    for (std::size_t i = 0; i < open.size(); ++i)
        EXPECT_GT(openMatched[i], 0) << "reads well now, take it off the open list: " << open[i].line.toStdString();
    std::printf("contrast: %d texts measured, %d below their contrast on the open list\n", measured, known);
}

} // namespace
