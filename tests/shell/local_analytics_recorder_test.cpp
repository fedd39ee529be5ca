// The local analytics file: one line per call, kept under its cap by moving the full file
// aside, and lines that could not be written kept (boundedly) until the folder takes them.
#include "platform/local_analytics_recorder.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmor::platform {
namespace {

using app::runTask;

// The "name" of each line of the file, in order; none when it is missing.
std::vector<std::string> namesIn(const QString& path)
{
    // A missing file and an empty one both give an empty list, so callers that need lines check
    // the count themselves.
    std::vector<std::string> names;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return names;
    // Text that ends in a newline splits into a last empty piece, which is no JSON and would make
    // the parse throw; it is skipped.
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        // A line that is not whole JSON, or has no "name", throws here and fails the calling test.
        names.push_back(nlohmann::json::parse(line.toStdString()).at("name").get<std::string>());
    }
    return names;
}

// The number is not padded, so the order of events is checked by number and not by sorting the
// names.
std::string eventName(int n) { return "event_" + std::to_string(n); }

TEST(LocalAnalyticsRecorder, TheFileStaysUnderItsCapAndTheTwoFilesHoldTheLatestLinesInOrder)
{
    QTemporaryDir folder;
    // The data folder does not exist yet; the first logEvent can succeed only if the recorder
    // makes it.
    const QString path = folder.filePath(QStringLiteral("data/analytics.jsonl"));
    constexpr qint64 kCap = 2000;
    LocalAnalyticsRecorder recorder(path, kCap);
    // Even a bare {"name":"event_0"} takes 18 bytes, so 300 lines exceed 5400 bytes. Two files of
    // 2000 cannot hold them all, and the oldest events must be dropped.
    constexpr int kEvents = 300;
    for (int n = 0; n < kEvents; ++n) {
        engine::EncodableMap parameters{{engine::EncodableValue("n"), engine::EncodableValue(n)}};
        ASSERT_TRUE(runTask(recorder.logEvent(eventName(n), parameters)));
        // Checked after each call, since a later move could hide a brief excess. A missing file
        // has size 0, so the ".1" check passes before the first move.
        ASSERT_LE(QFileInfo(path).size(), kCap) << n;
        ASSERT_LE(QFileInfo(path + QStringLiteral(".1")).size(), kCap) << n;
    }
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".2")));
    // The file moved aside holds the older lines, so it is read first and the current file is
    // appended to it.
    std::vector<std::string> names = namesIn(path + QStringLiteral(".1"));
    const std::vector<std::string> latest = namesIn(path);
    ASSERT_FALSE(latest.empty());
    names.insert(names.end(), latest.begin(), latest.end());
    // A run of the latest events without a gap, the last one last.
    ASSERT_GT(names.size(), 10U);
    // With 40 names in all, i = 0 expects event_260 and i = 39 expects event_299.
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], eventName(kEvents - static_cast<int>(names.size() - i))) << i;
    EXPECT_EQ(recorder.pendingLines(), 0U);
}

TEST(LocalAnalyticsRecorder, LinesThatCannotBeWrittenWaitBoundedAndGoOutInOrderOnceTheFolderIsThere)
{
    QTemporaryDir folder;
    // A file stands where the data folder should be made.
    const QString blocker = folder.filePath(QStringLiteral("data"));
    {
        // The inner scope closes the file before the recorder tries the path beneath it.
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString path = blocker + QStringLiteral("/analytics.jsonl");
    LocalAnalyticsRecorder recorder(path);
    // Ten calls more than may wait, so the bound is reached and then pushed against.
    const int failing = static_cast<int>(LocalAnalyticsRecorder::kMostPending) + 10;
    for (int n = 0; n < failing; ++n) {
        // A false answer means not written yet; the line is still counted as waiting.
        EXPECT_FALSE(runTask(recorder.logEvent(eventName(n), {})));
        EXPECT_EQ(recorder.pendingLines(), std::min<std::size_t>(static_cast<std::size_t>(n) + 1,
                                                                 LocalAnalyticsRecorder::kMostPending));
    }
    ASSERT_TRUE(QFile::remove(blocker));
    // This one call must write the waiting lines as well as its own.
    EXPECT_TRUE(runTask(recorder.logEvent(eventName(failing), {})));
    EXPECT_EQ(recorder.pendingLines(), 0U);
    const std::vector<std::string> names = namesIn(path);
    ASSERT_EQ(names.size(), LocalAnalyticsRecorder::kMostPending);
    // The new line counts against the bound too: of kMostPending + 11 events the 11 oldest are
    // gone, so the file starts at event_11 and ends with the newest.
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], eventName(failing + 1 - static_cast<int>(names.size() - i))) << i;
}

// A checkout line leaves out what the checkout lacks (an item's category and id, the coupon)
// rather than writing it empty or null.
TEST(LocalAnalyticsRecorder, ACheckoutLeavesOutWhatItLacks)
{
    struct Case {
        const char* name;
        std::optional<std::string> category;
        std::optional<std::string> id;
        std::optional<std::string> coupon;
    };
    const Case cases[] = {{"all there", "vip", "201", "A,B"}, {"none of them", std::nullopt, std::nullopt, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("analytics.jsonl"));
        // A cap of 1 MiB keeps this single line far from a move.
        LocalAnalyticsRecorder recorder(path, 1 << 20);
        engine::plugins::AnalyticsItem item;
        item.currency = "CNY";
        item.category = c.category;
        item.category2 = "link-5";
        item.id = c.id;
        item.name = "VIP monthly";
        item.variant = "link-5";
        item.price = 39.9;
        ASSERT_TRUE(runTask(recorder.logBeginCheckout(39.9, "CNY", {item}, c.coupon)));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The whole file is parsed as one value, so a second line would make this throw.
        const nlohmann::json line = nlohmann::json::parse(file.readAll().trimmed().toStdString());
        const nlohmann::json& written = line.at("items").at(0);
        // A key holding null or an empty text still counts as contained, so this tells leaving out
        // from writing empty.
        EXPECT_EQ(written.contains("item_category"), c.category.has_value());
        EXPECT_EQ(written.contains("item_id"), c.id.has_value());
        EXPECT_EQ(line.contains("coupon"), c.coupon.has_value());
        if (c.category) {
            EXPECT_EQ(written["item_category"], *c.category);
        }
        if (c.id) {
            EXPECT_EQ(written["item_id"], *c.id);
        }
        if (c.coupon) {
            EXPECT_EQ(line["coupon"], *c.coupon);
        }
        EXPECT_EQ(written["item_name"], "VIP monthly");
    }
}

} // namespace
} // namespace velmor::platform
