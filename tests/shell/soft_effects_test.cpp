// The glow, the card shadow and the round picture, computed as pictures that every renderer
// draws alike.
#include "app/shell/views/shared_views.h"
#include "app/shell/views/soft_effects.h"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

// The glow of the connect button: a 150-point body, glow radius 20, corners 95, spread 0.3.
TEST(SoftEffects, TheGlowIsSolidInTheMiddleAndFadesEvenlyToNothingAtItsEdges)
{
    const QColor colour = QColor::fromRgba(0xFF0EBA6Cu);
    const QImage glow = glowImage(QSize(380, 380), 20, 0.3, 95, colour);
    ASSERT_EQ(glow.size(), QSize(380, 380));
    EXPECT_EQ(glow.pixel(190, 190), colour.rgba());
    EXPECT_EQ(qAlpha(glow.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(glow.pixel(0, 190)), 0);

    // From the middle out along a row and down a column the glow only weakens, and it is the
    // same on both sides.
    int fading = 0;
    for (int x = 191; x < 380; ++x) {
        const int alpha = qAlpha(glow.pixel(x, 190));
        EXPECT_LE(alpha, qAlpha(glow.pixel(x - 1, 190))) << x;
        EXPECT_EQ(glow.pixel(x, 190), glow.pixel(379 - x, 190)) << x;
        EXPECT_EQ(glow.pixel(190, x), glow.pixel(x, 190)) << x;
        fading += alpha > 0 && alpha < 255 ? 1 : 0;
    }
    // A soft edge, not a hard ring: many steps between solid and nothing.
    EXPECT_GT(fading, 40);

    // Half transparent colours stay premultiplied.
    const QImage faint = glowImage(QSize(100, 60), 10, 0, 20, QColor(255, 0, 0, 128));
    for (int x = 0; x < 100; ++x)
        EXPECT_LE(qRed(faint.pixel(x, 30)), qAlpha(faint.pixel(x, 30))) << x;
}

// The connect button's glow: a 150-point body, a disc 10 beyond it, 8 rings 2 wide out to 20.
TEST(SoftEffects, TheRingGlowLeavesNoGapBetweenItsRingsAndEndsAtItsReach)
{
    const RingGlowShape shape{75, 10, 20, 8, 2, 0.35};
    const QColor colour = QColor::fromRgba(0xFFFF6A22u);
    const QImage glow = ringGlowImage(QSize(190, 190), shape, colour);
    ASSERT_EQ(glow.size(), QSize(190, 190));
    EXPECT_EQ(glow.pixel(95, 95), QColor::fromRgbF(colour.redF() * 0.35f, colour.greenF() * 0.35f, colour.blueF() * 0.35f, 0.35f).rgba());
    // Along a row from the middle out: never clear up to the outermost ring, clear past it,
    // and fainter outside than in the disc.
    for (int x = 95; x < 190; ++x) {
        const double distance = x + 0.5 - 95;
        const int alpha = qAlpha(glow.pixel(x, 95));
        if (distance < 75 + 20 - 0.5)
            EXPECT_GT(alpha, 0) << x;
        else if (distance > 75 + 20 + 0.5)
            EXPECT_EQ(alpha, 0) << x;
        EXPECT_EQ(glow.pixel(x, 95), glow.pixel(189 - x, 95)) << x;
    }
    EXPECT_LT(qAlpha(glow.pixel(95 + 93, 95)), qAlpha(glow.pixel(95 + 80, 95)));
    EXPECT_EQ(qAlpha(glow.pixel(0, 0)), 0);
}

TEST(SoftEffects, TheCardShadowIsTheShadowColourUnderTheCardAndBlursOutOverItsMargin)
{
    const QImage shadow = shadowImage(QSize(100, 60), 12, 3, QColor::fromRgba(0x33000000u));
    ASSERT_EQ(shadow.size(), QSize(106, 66));
    EXPECT_EQ(shadow.pixel(53, 33), qRgba(0, 0, 0, 0x33));
    // The corner is round: its far point is outside the card and the blur.
    EXPECT_EQ(qAlpha(shadow.pixel(1, 1)), 0);
    // Across the margin the shadow grows from (almost) nothing to its colour.
    EXPECT_LE(qAlpha(shadow.pixel(0, 33)), 1);
    for (int x = 1; x <= 6; ++x)
        EXPECT_GE(qAlpha(shadow.pixel(x, 33)), qAlpha(shadow.pixel(x - 1, 33))) << x;
    EXPECT_GT(qAlpha(shadow.pixel(3, 33)), 0);
    EXPECT_LT(qAlpha(shadow.pixel(3, 33)), 0x33);
    EXPECT_EQ(shadow.pixel(6, 33), qRgba(0, 0, 0, 0x33));

    EXPECT_TRUE(shadowImage(QSize(0, 10), 12, 3, Qt::black).isNull());
}

TEST(SoftEffects, ARoundPictureKeepsItsMiddleCircleOnly)
{
    // A picture wider than high, as the flags are: the circle is as high as the picture.
    QImage flag(60, 45, QImage::Format_RGB32);
    flag.fill(QColor::fromRgb(0x2040C0));
    const QImage round = roundPicture(flag);
    ASSERT_EQ(round.size(), flag.size());
    EXPECT_EQ(round.pixel(30, 22), flag.pixel(30, 22));
    EXPECT_EQ(round.pixel(30, 1), flag.pixel(30, 1)) << "near the top of the circle";
    for (const QPoint outside : {QPoint(0, 0), QPoint(59, 44), QPoint(5, 22), QPoint(54, 22), QPoint(12, 3)})
        EXPECT_EQ(qAlpha(round.pixel(outside)), 0) << outside.x() << "," << outside.y();
    // Its edge is smoothed, and the colours there stay premultiplied.
    const QRgb edge = round.pixel(7, 22);
    EXPECT_GT(qAlpha(edge), 0);
    EXPECT_LT(qAlpha(edge), 255);
    EXPECT_LE(qBlue(edge), qAlpha(edge));
}

TEST(SoftEffects, ViewsAskTheRoundPictureOfAnAssetByItsPath)
{
    const SharedViewsQml views(nullptr);
    for (const char* asset : {"qrc:/assets/images/flag/jp.png", "assets/images/flag/jp.png"}) {
        SCOPED_TRACE(asset);
        EXPECT_EQ(views.roundPictureUrl(QUrl(QString::fromLatin1(asset))),
                  QUrl(QStringLiteral("image://roundpicture/assets/images/flag/jp.png")));
    }
    EXPECT_TRUE(views.roundPictureUrl(QUrl()).isEmpty());
}

} // namespace
} // namespace velmor::app
