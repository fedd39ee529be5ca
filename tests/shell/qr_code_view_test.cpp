// The QR code view: which texts fit, the code's shape, the drawn image and its reading back.
#include "app/shell/views/qr_code_view.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

// A version v code has 17 + 4v modules per side, so the expected sizes 21, 25, 29 and 177 stand
// for versions 1, 2, 3 and 40. The byte counts lie on both sides of the limits: 17 still fits
// version 1, while 18 needs version 2.
TEST(QrCodeView, TheSmallestVersionThatHoldsTheBytesIsChosen)
{
    // Byte mode at level L holds 17 bytes in version 1, 32 in version 2, 2953 in version 40.
    const struct {
        qsizetype bytes;
        int size; // 0: not encodable
    } cases[] = {{0, 0}, {1, 21}, {17, 21}, {18, 25}, {32, 25}, {33, 29}, {2953, 177}, {2954, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // A lower-case letter is one byte in UTF-8 and is not part of the QR alphanumeric set, so
        // the text needs byte mode and its length equals its byte count.
        const auto matrix = encodeQr(QString(c.bytes, QLatin1Char('a')));
        ASSERT_EQ(matrix.has_value(), c.size != 0);
        if (matrix) {
            EXPECT_EQ(matrix->size, c.size);
            EXPECT_EQ(matrix->modules.size(), static_cast<size_t>(c.size * c.size));
        }
    }
    // The UTF-8 bytes count, not the characters: 9 three-byte characters need version 2.
    EXPECT_EQ(encodeQr(QString(9, QChar(0x4E2D)))->size, 25);
}

TEST(QrCodeView, FinderPatternsStandInThreeCorners)
{
    const auto matrix = encodeQr(QStringLiteral("https://pay.example.com/o/42"));
    ASSERT_TRUE(matrix);
    // First column or row of a pattern at the far edge. The text has 28 bytes, which needs version
    // 2 with 25 modules, so the far patterns cover 18 to 24.
    const int far = matrix->size - 7;
    for (const auto& [ox, oy] : {std::pair{0, 0}, std::pair{far, 0}, std::pair{0, far}}) {
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x) {
                // A finder pattern is a dark outer ring, a light ring inside it and a dark core of
                // 3 by 3. The light ring is what remains when both tests are false, as at (1, 1).
                const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
                const bool core = x >= 2 && x <= 4 && y >= 2 && y <= 4;
                EXPECT_EQ(matrix->dark(ox + x, oy + y), ring || core) << ox << "," << oy << " " << x << "," << y;
            }
    }
}

TEST(QrCodeView, ModulesAreBlackOnAWhiteQuietZone)
{
    const auto matrix = encodeQr(QStringLiteral("velmor"));
    ASSERT_TRUE(matrix);
    const int scale = 3;
    const QImage image = renderQr(*matrix, scale);
    // The quiet zone lies on both sides, hence twice. The text has 6 bytes, so the code is 21
    // modules wide before the zone is added.
    const int side = (matrix->size + 2 * qrQuietZone) * scale;
    ASSERT_EQ(image.size(), QSize(side, side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Maps a pixel back to its module. Pixels in the left or top zone give negative
            // numbers.
            const int mx = x / scale - qrQuietZone;
            const int my = y / scale - qrQuietZone;
            // Checked before dark() is called, so that dark() is not asked about modules outside
            // the code.
            const bool inside = mx >= 0 && my >= 0 && mx < matrix->size && my < matrix->size;
            const QRgb expected = inside && matrix->dark(mx, my) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
            // The mask drops the alpha byte, which does not matter here. An ASSERT stops at the
            // first wrong pixel instead of reporting thousands.
            ASSERT_EQ(image.pixel(x, y) & 0xFFFFFF, expected & 0xFFFFFF) << x << "," << y;
        }
}

TEST(QrCodeView, TheDrawnCodeReadsBackAsItsText)
{
    const QString reader = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    // The reader is an outside program, so its absence skips the test and does not fail it.
    if (reader.isEmpty())
        GTEST_SKIP() << "zbarimg is not installed (scripts/bootstrap installs it)";
    const QString text = QStringLiteral("https://pay.example.com/checkout?oid=A-1001&sign=9f8e7d");
    const auto matrix = encodeQr(text);
    ASSERT_TRUE(matrix);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("code.png"));
    ASSERT_TRUE(renderQr(*matrix, 4).save(file));
    QProcess process;
    // With --raw the reader prints the bare text without the symbol type in front, and -q silences
    // its status lines. The closing newline is trimmed before comparing.
    process.start(reader, {QStringLiteral("--raw"), QStringLiteral("-q"), file});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), text);
}

TEST(QrCodeView, EncodableFollowsTheText)
{
    QrCodeView view;
    QSignalSpy changed(&view, &QrCodeView::textChanged);
    EXPECT_FALSE(view.encodable());
    view.setText(QStringLiteral("https://pay.example.com/o/1"));
    EXPECT_TRUE(view.encodable());
    // 3000 bytes exceed the 2953 that the largest version holds.
    view.setText(QString(3000, QLatin1Char('x')));
    EXPECT_FALSE(view.encodable());
    // Setting the same text again must not signal a change, so the count stays at 2 after three
    // calls.
    view.setText(QString(3000, QLatin1Char('x')));
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
} // namespace velmor::app
