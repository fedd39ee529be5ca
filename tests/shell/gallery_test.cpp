// velmor-gallery renders every page it lists, in both styles, to real pictures.
#include "tests/support/test_paths.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

QString galleryProgram()
{
    return QString::fromUtf8(velmor::test::paths::galleryProgram());
}

TEST(Gallery, RendersEveryPageInBothStylesToPictures)
{
    QProcess list;
    list.start(galleryProgram(), {QStringLiteral("--list")});
    ASSERT_TRUE(list.waitForFinished(30'000));
    ASSERT_EQ(list.exitCode(), 0);
    const QStringList pages =
        QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(pages.isEmpty());

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Each page waits for its pictures in real time; four processes share the pages.
    constexpr int kShards = 4;
    std::vector<std::unique_ptr<QProcess>> shards;
    for (int shard = 0; shard < kShards; ++shard) {
        auto& gallery = shards.emplace_back(std::make_unique<QProcess>());
        gallery->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        gallery->start(galleryProgram(), {folder.path(), QStringLiteral("--shard"), QStringLiteral("%1/%2").arg(shard).arg(kShards)});
    }
    for (auto& gallery : shards) {
        ASSERT_TRUE(gallery->waitForFinished(110'000));
        EXPECT_EQ(gallery->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(gallery->exitCode(), 0);
    }

    for (const QString& page : pages) {
        for (const char* style : {"brello", "zorvane"}) {
            const QString path = QDir(folder.path()).filePath(page + QLatin1Char('-') + QLatin1String(style) +
                                                              QStringLiteral(".png"));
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
}

} // namespace
