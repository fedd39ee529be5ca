/*
 * Computes a colour scheme from one seed colour, with the hue and chroma of the CAM16 appearance
 * model and the lightness L* as tone. Inwards, a colour goes from sRGB to linear light, XYZ and
 * CAM16. Outwards, Hct::toColor searches for the J that gives the wanted luminance, then lowers
 * the chroma, or as a last step moves the hue, until the result fits sRGB. CorePalette::fromSeed
 * derives the palettes, and ColorScheme::lightFromSeed reads its roles from them at fixed tones.
 * The viewing conditions are shared constants set up on first use. Linear channels and Y use a
 * scale of 0 to 100.
 */
#include "app/shell/style/tonal_palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

namespace velmor::app {

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

// Linear sRGB to XYZ. The middle row gives Y; its weights add up to 1, so white, with all channels
// at 100, has Y 100.
constexpr Mat3 kSrgbToXyz{{
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
}};
// Has to stay the inverse of kSrgbToXyz, or colours would shift on the round trip through Hct.
constexpr Mat3 kXyzToSrgb{{
    {3.2413774792388685, -1.5376652402851851, -0.49885366846268053},
    {-0.9691452513005321, 1.8758853451067872, 0.04156585616912061},
    {0.05562093689691305, -0.20395524564742123, 1.0571799111220335},
}};
// CAM16's cone response matrix and its inverse.
constexpr Mat3 kXyzToCam16Rgb{{
    {0.401288, 0.650173, -0.051461},
    {-0.250268, 1.204414, 0.045854},
    {-0.002079, 0.048952, 0.953127},
}};
constexpr Mat3 kCam16RgbToXyz{{
    {1.8620678, -1.0112547, 0.14918678},
    {0.38752654, 0.62144744, -0.00897398},
    {-0.01584150, -0.03412294, 1.0499644},
}};
// D65, Y = 100.
constexpr Vec3 kWhitePoint{95.047, 100.0, 108.883};

Vec3 multiply(const Mat3& m, const Vec3& v)
{
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

double signum(double x)
{
    return x < 0.0 ? -1.0 : (x > 0.0 ? 1.0 : 0.0);
}

double sanitizeDegrees(double degrees)
{
    // fmod keeps the sign of its input, so a negative result needs a full turn added: 390 becomes
    // 30, -0.5 becomes 359.5.
    degrees = std::fmod(degrees, 360.0);
    if (degrees < 0.0)
        degrees += 360.0;
    return degrees;
}

// sRGB channel 0..255 to linear 0..100, and back.
double linearized(int channel)
{
    const double normalized = channel / 255.0;
    // The curve is a straight line near black: channels 0 to 10 take this branch, and 11 (0.0431)
    // is the first on the power curve.
    if (normalized <= 0.040449936)
        return normalized / 12.92 * 100.0;
    return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

int delinearized(double linear)
{
    const double normalized = linear / 100.0;
    const double value =
        normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    // The small overshoot that inGamut lets through ends at the nearest limit: 100.01 comes to
    // about 255.01 and gives 255, -0.01 comes to about -0.33 and gives 0.
    return std::clamp(static_cast<int>(std::lround(value * 255.0)), 0, 255);
}

QColor colorFromLinear(const Vec3& linear)
{
    return QColor(delinearized(linear[0]), delinearized(linear[1]), delinearized(linear[2]));
}

Vec3 xyzOf(const QColor& color)
{
    return multiply(kSrgbToXyz, {linearized(color.red()), linearized(color.green()), linearized(color.blue())});
}

// CIE L*: the cube-root lightness of relative luminance Y (0..100).
constexpr double kEpsilon = 216.0 / 24389.0;
// kEpsilon times kKappa is 8: the straight part covers L* up to 8 and meets the cube root there
// without a step.
constexpr double kKappa = 24389.0 / 27.0;

double labF(double t)
{
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

// Inverse of labF. The cube is what gets tested, because it is the t that labF compared with
// kEpsilon.
double labInvF(double ft)
{
    const double ft3 = ft * ft * ft;
    return ft3 > kEpsilon ? ft3 : (116.0 * ft - 16.0) / kKappa;
}

double lstarFromY(double y)
{
    return 116.0 * labF(y / 100.0) - 16.0;
}

double yFromLstar(double lstar)
{
    // L* 50 gives 66 / 116 cubed, about 0.184, so Y 18.4.
    return 100.0 * labInvF((lstar + 16.0) / 116.0);
}

// The standard viewing conditions: D65, an adapting luminance of a mid-grey (L* 50) at
// 200/pi cd/m2, an L* 50 background, an average surround, the illuminant not discounted.
struct ViewingConditions {
    // Gains per cone channel that adapt a response to the white point.
    Vec3 rgbD{};
    // Scales the responses before the 0.42 power compresses them.
    double fl = 0.0;
    double n = 0.0;
    double z = 0.0;
    double nbb = 0.0;
    double ncb = 0.0;
    double c = 0.0;
    double nc = 0.0;
    // The achromatic response of the white point. J is measured against it, so the white point
    // itself gets J 100.
    double aw = 0.0;

    static const ViewingConditions& standard()
    {
        static const ViewingConditions conditions = make();
        return conditions;
    }

private:
    // The order of the steps matters: n goes into nbb, and rgbD, fl and nbb must all be ready
    // before aw can be worked out.
    static ViewingConditions make()
    {
        constexpr double kSurround = 2.0;
        const double adaptingLuminance = (200.0 / std::numbers::pi) * yFromLstar(50.0) / 100.0;
        const double backgroundY = yFromLstar(50.0);

        ViewingConditions vc;
        const Vec3 rgbW = multiply(kXyzToCam16Rgb, kWhitePoint);
        // A surround of 2 makes f 1.0, so the first branch below applies and c is 0.69.
        const double f = 0.8 + kSurround / 10.0;
        vc.c = f >= 0.9 ? 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0) : 0.525 + (0.59 - 0.525) * ((f - 0.8) * 10.0);
        // The degree of adaptation, here about 0.85: at 0 every gain in rgbD would be 1, at 1 the
        // white's three responses would all be brought to 100.
        double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
        d = std::clamp(d, 0.0, 1.0);
        vc.nc = f;
        for (std::size_t i = 0; i < 3; ++i)
            vc.rgbD[i] = d * (100.0 / rgbW[i]) + 1.0 - d;
        const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
        const double k4 = k * k * k * k;
        const double k4F = 1.0 - k4;
        vc.fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
        vc.n = backgroundY / kWhitePoint[1];
        vc.z = 1.48 + std::sqrt(vc.n);
        vc.nbb = 0.725 / std::pow(vc.n, 0.2);
        vc.ncb = vc.nbb;
        Vec3 rgbA{};
        for (std::size_t i = 0; i < 3; ++i) {
            // Must be the same compression as in cam16FromXyz, or white would no longer come out
            // at J 100.
            const double factor = std::pow(vc.fl * vc.rgbD[i] * rgbW[i] / 100.0, 0.42);
            rgbA[i] = 400.0 * factor / (factor + 27.13);
        }
        vc.aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * vc.nbb;
        return vc;
    }
};

struct Cam16 {
    double hue = 0.0;
    double chroma = 0.0;
    double j = 0.0;
};

Cam16 cam16FromXyz(const Vec3& xyz)
{
    const auto& vc = ViewingConditions::standard();
    const Vec3 cone = multiply(kXyzToCam16Rgb, xyz);
    Vec3 adapted{};
    for (std::size_t i = 0; i < 3; ++i) {
        const double d = vc.rgbD[i] * cone[i];
        // The power takes the magnitude, since a negative base with this exponent gives NaN; the
        // next line puts the sign back.
        const double af = std::pow(vc.fl * std::abs(d) / 100.0, 0.42);
        adapted[i] = signum(d) * 400.0 * af / (af + 27.13);
    }
    const double a = (11.0 * adapted[0] - 12.0 * adapted[1] + adapted[2]) / 11.0;
    const double b = (adapted[0] + adapted[1] - 2.0 * adapted[2]) / 9.0;
    const double u = (20.0 * adapted[0] + 20.0 * adapted[1] + 21.0 * adapted[2]) / 20.0;
    const double p2 = (40.0 * adapted[0] + 20.0 * adapted[1] + adapted[2]) / 20.0;

    Cam16 cam;
    cam.hue = sanitizeDegrees(std::atan2(b, a) * 180.0 / std::numbers::pi);
    const double ac = p2 * vc.nbb;
    cam.j = 100.0 * std::pow(std::max(0.0, ac / vc.aw), vc.c * vc.z);
    // The cosine repeats every 360 degrees, so this shift changes eHue by no more than rounding,
    // and hueTermsOf can do without it.
    const double huePrime = cam.hue < 20.14 ? cam.hue + 360.0 : cam.hue;
    const double eHue = 0.25 * (std::cos(huePrime * std::numbers::pi / 180.0 + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
    // For black, a, b and u are all 0; the 0.305 keeps the divisor from being 0, and the chroma
    // comes out as 0.
    const double t = p1 * std::hypot(a, b) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    cam.chroma = alpha * std::sqrt(cam.j / 100.0);
    return cam;
}

// The parts of the CAM16 inverse that depend on the hue alone, worked out once for the many
// lightness and chroma steps taken at one hue (the same operations as inline, so the same
// results to the last bit).
struct HueTerms {
    double p1;
    double hSin;
    double hCos;
};

HueTerms hueTermsOf(double hue)
{
    const auto& vc = ViewingConditions::standard();
    const double hRad = hue * std::numbers::pi / 180.0;
    const double eHue = 0.25 * (std::cos(hRad + 2.0) + 3.8);
    return {eHue * (50000.0 / 13.0) * vc.nc * vc.ncb, std::sin(hRad), std::cos(hRad)};
}

// 1.64 - 0.29^n, to the power 0.73: a constant of the viewing conditions.
double chromaScale()
{
    // Worked out once, as every bisection step in linearAt needs it.
    static const double scale = [] {
        const auto& vc = ViewingConditions::standard();
        return std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    }();
    return scale;
}

// Undoes cam16FromXyz from the end: chroma back to t, J back to the achromatic response, a and b
// from the hue, then the compression and the gains of each channel, and last the cone matrix.
Vec3 xyzFromCam16(double j, double chroma, const HueTerms& hue)
{
    const auto& vc = ViewingConditions::standard();
    // A J of 0 would divide by 0. With alpha 0, t and gamma are 0 as well, so a and b vanish and
    // the response p2 alone sets the colour.
    const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(j / 100.0);
    const double t = std::pow(alpha / chromaScale(), 1.0 / 0.9);
    const double ac = vc.aw * std::pow(j / 100.0, 1.0 / vc.c / vc.z);
    const double p1 = hue.p1;
    const double p2 = ac / vc.nbb;
    const double hSin = hue.hSin;
    const double hCos = hue.hCos;
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
    const double a = gamma * hCos;
    const double b = gamma * hSin;
    const Vec3 adapted{(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0, (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
                       (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
    Vec3 cone{};
    for (std::size_t i = 0; i < 3; ++i) {
        const double magnitude = std::abs(adapted[i]);
        // Inverts the compression, whose output stays below 400. Near 400 the quotient grows
        // without limit; beyond it the quotient turns negative and is set to 0, because the power
        // below would give NaN.
        const double base = std::max(0.0, 27.13 * magnitude / (400.0 - magnitude));
        cone[i] = signum(adapted[i]) * (100.0 / vc.fl) * std::pow(base, 1.0 / 0.42) / vc.rgbD[i];
    }
    return multiply(kCam16RgbToXyz, cone);
}

// The linear sRGB (0..100) of the colour with this CAM16 hue and chroma whose luminance is
// `targetY`: J is found by bisection, Y growing with J at a fixed hue and chroma.
Vec3 linearAt(const HueTerms& hue, double chroma, double targetY)
{
    double low = 0.0;
    double high = 200.0;
    // The bracket reaches past J 100, the white point. Each step halves it and keeps low on the
    // side that is too dark; 64 halvings shrink 200 to about 1e-17.
    for (int i = 0; i < 64; ++i) {
        const double mid = (low + high) / 2.0;
        const Vec3 xyz = xyzFromCam16(mid, chroma, hue);
        if (xyz[1] < targetY)
            low = mid;
        else
            high = mid;
    }
    // The result can lie outside sRGB, with channels below 0 or above 100; callers test it with
    // inGamut.
    return multiply(kXyzToSrgb, xyzFromCam16((low + high) / 2.0, chroma, hue));
}

bool inGamut(const Vec3& linear)
{
    constexpr double kTolerance = 0.01;
    return std::all_of(linear.begin(), linear.end(), [](double channel) {
        // Values that are not finite are refused, as delinearized could not round them to a
        // channel.
        return std::isfinite(channel) && channel >= -kTolerance && channel <= 100.0 + kTolerance;
    });
}

} // namespace

double lstarOf(const QColor& color)
{
    return lstarFromY(xyzOf(color)[1]);
}

QColor greyOfLstar(double lstar)
{
    // L* 50 gives channel 119.
    const int channel = delinearized(yFromLstar(lstar));
    return QColor(channel, channel, channel);
}

Hct Hct::fromColor(const QColor& color)
{
    const Vec3 xyz = xyzOf(color);
    const Cam16 cam = cam16FromXyz(xyz);
    // The tone comes from Y and not from J, so toColor can turn it straight back into a target
    // luminance.
    return {cam.hue, cam.chroma, lstarFromY(xyz[1])};
}

namespace {

// The largest in-gamut chroma at most `chroma` at this hue and luminance, or none when no
// chroma up to it is in gamut there (near white the achromatic point of the appearance
// model itself lies outside sRGB, so the in-gamut chromas need not start at 0).
std::optional<Vec3> largestInGamut(double hueDegrees, double chroma, double targetY, int samples)
{
    const HueTerms hue = hueTermsOf(hueDegrees);
    const Vec3 wanted = linearAt(hue, chroma, targetY);
    if (inGamut(wanted))
        return wanted;
    std::optional<Vec3> best;
    double inside = -1.0;
    // Steps down from the wanted chroma, so the first hit is the largest sample in gamut; chroma
    // 48 with 64 samples gives steps of 0.75. Chroma 0 is the last try.
    for (int k = samples - 1; k >= 0; --k) {
        const double c = chroma * k / samples;
        const Vec3 candidate = linearAt(hue, c, targetY);
        if (inGamut(candidate)) {
            best = candidate;
            inside = c;
            break;
        }
    }
    if (!best)
        return std::nullopt;
    // One step up is the sample that failed just before, or the full chroma that failed at the
    // start. From here on inside fits and outside does not; each halving keeps that true, and best
    // stays the colour at inside.
    double outside = inside + chroma / samples;
    for (int i = 0; i < 30; ++i) {
        const double mid = (inside + outside) / 2.0;
        const Vec3 candidate = linearAt(hue, mid, targetY);
        if (inGamut(candidate)) {
            inside = mid;
            best = candidate;
        } else {
            outside = mid;
        }
    }
    return best;
}

} // namespace

QColor Hct::toColor() const
{
    // Tone 0 is therefore exactly black and tone 100 exactly white, whatever the hue and chroma.
    if (chroma < 0.0001 || tone < 0.0001 || tone > 99.9999)
        return greyOfLstar(tone);
    const double h = sanitizeDegrees(hue);
    const double targetY = yFromLstar(tone);
    if (const auto found = largestInGamut(h, chroma, targetY, 64))
        return colorFromLinear(*found);
    // No colour of this hue has this tone in sRGB: take the nearest hue that has one.
    for (double offset = 0.5; offset <= 180.0; offset += 0.5) {
        // The lower hue goes first and so wins when both sides have a colour. The sum can leave
        // the circle: 0.2 less 0.5 is wrapped to 359.7.
        for (const double candidateHue : {h - offset, h + offset}) {
            // A coarser scan than above, 16 samples instead of 64, since up to 720 hues may be
            // tried.
            if (const auto found = largestInGamut(sanitizeDegrees(candidateHue), chroma, targetY, 16))
                return colorFromLinear(*found);
        }
    }
    // Gives up the hue but keeps the tone.
    return greyOfLstar(tone);
}

// The hue may lie beyond 360, as a tertiary hue of 330 + 60 does; toColor wraps it.
TonalPalette::TonalPalette(double hue, double chroma)
    : m_hue(hue)
    , m_chroma(chroma)
{
}

// Solves the colour anew on each call, so callers should keep results they need often.
QColor TonalPalette::tone(double tone) const
{
    return Hct{m_hue, m_chroma, tone}.toColor();
}

CorePalette CorePalette::fromSeed(const QColor& seed)
{
    const Hct hct = Hct::fromColor(seed);
    // The primary palette raises a dull seed to chroma 48 and keeps a stronger one, such as 70.
    // The next four take only the seed's hue, and the last takes nothing from the seed, so the
    // error colours are the same in every scheme.
    return CorePalette{
        TonalPalette(hct.hue, std::max(48.0, hct.chroma)),
        TonalPalette(hct.hue, 16.0),
        TonalPalette(hct.hue + 60.0, 24.0),
        TonalPalette(hct.hue, 4.0),
        TonalPalette(hct.hue, 8.0),
        TonalPalette(25.0, 84.0),
    };
}

ColorScheme ColorScheme::lightFromSeed(const QColor& seed)
{
    // A colour and the one drawn on it lie at least 60 tones apart, as 40 with 100, 90 with 30 or
    // 20 with 95 do; changing one tone of a pair reduces or widens that contrast.
    const CorePalette core = CorePalette::fromSeed(seed);
    ColorScheme scheme;
    scheme.primary = core.primary.tone(40);
    scheme.onPrimary = core.primary.tone(100);
    scheme.primaryContainer = core.primary.tone(90);
    scheme.onPrimaryContainer = core.primary.tone(10);
    scheme.secondary = core.secondary.tone(40);
    scheme.onSecondary = core.secondary.tone(100);
    scheme.secondaryContainer = core.secondary.tone(90);
    scheme.onSecondaryContainer = core.secondary.tone(10);
    scheme.tertiary = core.tertiary.tone(40);
    scheme.onTertiary = core.tertiary.tone(100);
    scheme.tertiaryContainer = core.tertiary.tone(90);
    scheme.onTertiaryContainer = core.tertiary.tone(10);
    scheme.error = core.error.tone(40);
    scheme.onError = core.error.tone(100);
    scheme.errorContainer = core.error.tone(90);
    scheme.onErrorContainer = core.error.tone(10);
    scheme.background = core.neutral.tone(99);
    scheme.onBackground = core.neutral.tone(10);
    scheme.surface = core.neutral.tone(99);
    scheme.onSurface = core.neutral.tone(10);
    scheme.surfaceVariant = core.neutralVariant.tone(90);
    scheme.onSurfaceVariant = core.neutralVariant.tone(30);
    scheme.outline = core.neutralVariant.tone(50);
    scheme.outlineVariant = core.neutralVariant.tone(80);
    // Tone 0 is black for any palette, so the shadow and the scrim do not depend on the seed.
    scheme.shadow = core.neutral.tone(0);
    scheme.scrim = core.neutral.tone(0);
    scheme.inverseSurface = core.neutral.tone(20);
    scheme.onInverseSurface = core.neutral.tone(95);
    scheme.inversePrimary = core.primary.tone(80);
    // Reads primary, so it has to come after that is set; buildThemeData later replaces both with
    // the accent.
    scheme.surfaceTint = scheme.primary;
    return scheme;
}

} // namespace velmor::app
