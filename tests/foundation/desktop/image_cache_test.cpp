// The image cache against the stand-in's content proxy: fetched once and kept, looked up
// without a request, progress with and without a length, the bounds, eviction, a restart
// and a corrupt entry.
#include "platform/disk_image_cache.h"
#include "platform/image_decode.h"
#include "standins/service/content_proxy_endpoints.h"
#include "tests/support/full_disk.h"
#include "tests/support/run_task.h"
#include "tests/foundation/desktop/image_cache_fixture.h"
#include "tests/support/service/standin_harness.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QNetworkCacheMetaData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace velmor {
namespace {

using standins::ContentProxyEndpoints;

TEST_F(ImageCacheTest, PrecacheKeepsThePictureAndLookUpsSendNoRequest)
{
    platform::DiskImageCache cache(folder());
    const QString address = url("plain", "precached");
    EXPECT_FALSE(cache.isCached(address));
    EXPECT_EQ(requestsSent(), 0U);

    EXPECT_TRUE(app::runTask(cache.precache(address)));
    EXPECT_EQ(requestsSent(), 1U);
    EXPECT_TRUE(cache.isCached(address));
    EXPECT_FALSE(cache.isCached(url("plain", "never_fetched")));
    EXPECT_EQ(requestsSent(), 1U);

    // A second precache and a load are answered from the disk.
    EXPECT_TRUE(app::runTask(cache.precache(address)));
    const auto image = app::runTask(cache.load(address, {}));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), QSize(24, 16));
    EXPECT_EQ(requestsSent(), 1U);

    // The folders are the user's alone, and so is every file written.
    QDirIterator entries(folder(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    int files = 0;
    while (entries.hasNext()) {
        const QString path = entries.next();
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, entries.fileInfo().isDir() ? 0700U : 0600U) << path.toStdString();
        files += entries.fileInfo().isFile() ? 1 : 0;
    }
    EXPECT_GE(files, 1);
}

TEST_F(ImageCacheTest, ProgressIsReportedWithAndWithoutALength)
{
    platform::DiskImageCache cache(folder());
    const struct {
        const char* kind;
        bool lengthKnown;
    } cases[] = {{"plain", true}, {"slow", false}};
    for (const auto& c : cases) {
        std::vector<std::pair<qint64, qint64>> heard;
        const auto image = app::runTask(cache.load(url(c.kind, "progress", 120, 90),
                                                   [&heard](qint64 received, qint64 total) {
                                                       heard.emplace_back(received, total);
                                                   }));
        ASSERT_NE(image, nullptr) << c.kind;
        EXPECT_EQ(image->size(), QSize(120, 90)) << c.kind;
        ASSERT_FALSE(heard.empty()) << c.kind;
        const qint64 size = static_cast<qint64>(ContentProxyEndpoints::pictureBytes("progress", 120, 90).size());
        EXPECT_EQ(heard.back().first, size) << c.kind;
        // Without a length the total stays unknown until the last piece is in.
        for (std::size_t i = 0; i + 1 < heard.size(); ++i)
            EXPECT_EQ(heard[i].second, c.lengthKnown ? size : -1) << c.kind << " at " << heard[i].first;
        EXPECT_EQ(heard.back().second, size) << c.kind;
        if (!c.lengthKnown) {
            EXPECT_GE(heard.size(), 2U) << "the pieces arrive one by one";
        }
    }
}

TEST_F(ImageCacheTest, FailuresAndPicturesOverTheBoundsAreNotKept)
{
    platform::DiskImageCache cache(folder());
    for (const char* kind : {"missing", "broken", "oversized", "oversized-stream"}) {
        const QString address = url(kind, "refused");
        EXPECT_EQ(app::runTask(cache.load(address, {})), nullptr) << kind;
        EXPECT_FALSE(app::runTask(cache.precache(address))) << kind;
        EXPECT_FALSE(cache.isCached(address)) << kind;
    }
    // Only http(s) is fetched: the others send nothing anywhere.
    const std::size_t before = requestsSent();
    for (const char* address : {"file:///etc/hostname", "ftp://127.0.0.1/a.png", "data:image/png;base64,AAAA", "",
                                "https:///no-host.png"}) {
        EXPECT_EQ(app::runTask(cache.load(QString::fromLatin1(address), {})), nullptr) << address;
        EXPECT_FALSE(cache.isCached(QString::fromLatin1(address))) << address;
    }
    EXPECT_EQ(requestsSent(), before);
}

// The cache's folder gets the check every folder of the client gets: one left open by an
// older run is closed before anything is written, and one that others could reach is not
// used (pictures still load, fetched each time, and nothing lands on the disk).
TEST_F(ImageCacheTest, PicturesAreKeptOnlyInAFolderOfTheUsersOwn)
{
    const QString shared = dir.filePath(QStringLiteral("shared"));
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    const struct {
        const char* name;
        std::function<QString()> prepare;
        bool kept;
    } cases[] = {
        {"left open by an older run",
         [this] {
             EXPECT_TRUE(QDir().mkpath(folder()));
             EXPECT_TRUE(QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                             | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                             | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                                             | QFileDevice::ExeGroup));
             return folder();
         },
         true},
        {"under a folder anyone may write to",
         [shared] {
             EXPECT_TRUE(QDir().mkpath(shared));
             EXPECT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
             return QDir(shared).filePath(QStringLiteral("images"));
         },
         false},
        {"a link to another folder",
         [this, target] {
             EXPECT_TRUE(QDir().mkpath(target));
             EXPECT_TRUE(QFile::link(target, dir.filePath(QStringLiteral("linked"))));
             return dir.filePath(QStringLiteral("linked"));
         },
         false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString cacheFolder = c.prepare();
        platform::DiskImageCache cache(cacheFolder);
        const QString address = url("plain", "private_" + std::to_string(round++));
        const std::size_t before = requestsSent();
        EXPECT_TRUE(app::runTask(cache.precache(address)));
        EXPECT_NE(app::runTask(cache.load(address, {})), nullptr);
        EXPECT_EQ(cache.isCached(address), c.kept);
        EXPECT_EQ(requestsSent() - before, c.kept ? 1U : 2U);
        QDirIterator entries(QFileInfo(cacheFolder).canonicalFilePath(), QDir::Files | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        EXPECT_EQ(entries.hasNext(), c.kept) << "pictures on the disk";
        if (c.kept) {
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(cacheFolder).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700U);
        }
    }
}

TEST(ImageDecoding, RefusesPicturesThatDecodeLargerThanTheLimit)
{
    const std::string bytes = ContentProxyEndpoints::pictureBytes("large", 600, 600);
    const QByteArray png(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // 600 x 600 pixels of up to 8 bytes are more than 2 MiB and less than 3.
    EXPECT_TRUE(platform::decodeImageBytes(png, 2).isNull());
    EXPECT_EQ(platform::decodeImageBytes(png, 3).size(), QSize(600, 600));
    EXPECT_TRUE(platform::decodeImageBytes(QByteArray("not a picture"), 2).isNull());
}

TEST_F(ImageCacheTest, TheOldestPicturesGoWhenTheCacheIsFull)
{
    // Each 100 x 100 noise picture is about 30 KB; the cache holds about three.
    platform::DiskImageCache cache(folder(), 100 * 1024);
    QStringList addresses;
    for (int i = 0; i < 6; ++i) {
        addresses << url("plain", "evict" + std::to_string(i), 100, 100);
        ASSERT_TRUE(app::runTask(cache.precache(addresses.back()))) << i;
    }
    EXPECT_FALSE(cache.isCached(addresses.front()));
    EXPECT_TRUE(cache.isCached(addresses.back()));
}

TEST_F(ImageCacheTest, KeptAcrossARestart)
{
    const QString address = url("slow", "restart");
    {
        platform::DiskImageCache cache(folder());
        ASSERT_TRUE(app::runTask(cache.precache(address)));
    }
    platform::DiskImageCache again(folder());
    EXPECT_TRUE(again.isCached(address));
    EXPECT_NE(app::runTask(again.load(address, {})), nullptr);
    EXPECT_EQ(requestsSent(), 1U);
}

TEST_F(ImageCacheTest, ACorruptEntryIsDroppedAndFetchedAgain)
{
    platform::DiskImageCache cache(folder());
    const QString address = url("plain", "corrupt");
    // An entry whose kept bytes are no picture, as a damaged disk would leave it.
    QNetworkCacheMetaData meta;
    meta.setUrl(QUrl(address));
    meta.setSaveToDisk(true);
    meta.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
    meta.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, 200}});
    meta.setRawHeaders({{"Content-Type", "image/png"}});
    QAbstractNetworkCache* disk = cache.network().cache();
    QIODevice* device = disk->prepare(meta);
    ASSERT_NE(device, nullptr);
    device->write("\x89PNG\r\n\x1a\nbroken on the disk");
    disk->insert(device);
    ASSERT_TRUE(cache.isCached(address));

    const auto image = app::runTask(cache.load(address, {}));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), QSize(24, 16));
    EXPECT_EQ(requestsSent(), 1U);
    // The fetched picture replaced the damaged one.
    EXPECT_NE(app::runTask(cache.load(address, {})), nullptr);
    EXPECT_EQ(requestsSent(), 1U);
}

// A disk that fills while a picture is kept: the network cache's own check drops the cut
// entry, so it is not taken for the picture, which is fetched again once there is room.
TEST_F(ImageCacheTest, AnEntryCutByAFullDiskIsNotKept)
{
    // How much one kept picture takes, entry and all.
    QTemporaryDir measured;
    {
        platform::DiskImageCache cache(measured.filePath(QStringLiteral("images")));
        ASSERT_TRUE(app::runTask(cache.precache(url("plain", "measure", 300, 200))));
    }
    qint64 entryBytes = 0;
    QDirIterator entries(measured.path(), QDir::Files, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        entries.next();
        entryBytes = std::max(entryBytes, entries.fileInfo().size());
    }
    ASSERT_GT(entryBytes, 256);

    platform::DiskImageCache cache(folder());
    const QString address = url("plain", "cut", 300, 200);
    {
        // Room for the entry's head, not for all of the picture.
        test::FullDisk full(static_cast<rlim_t>(entryBytes - 64));
        (void)app::runTask(cache.precache(address));
    }
    EXPECT_FALSE(cache.isCached(address)) << "a cut entry reads as kept";
    const auto image = app::runTask(cache.load(address, {}));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), QSize(300, 200));
    EXPECT_EQ(requestsSent(), 3U) << "measured, cut, then fetched again";
    EXPECT_TRUE(cache.isCached(address));
}

} // namespace
} // namespace velmor
