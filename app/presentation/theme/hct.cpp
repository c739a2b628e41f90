/*
 * Converts between sRGB colours and hue, chroma and tone, where hue and chroma come from the CAM16
 * colour model and tone is the L* lightness. Hct::fromArgb() runs the model forwards. Hct::from()
 * goes the other way through solve(), which searches for a fitting sRGB colour, and then measures
 * that colour with fromArgb(). Both directions share one set of viewing conditions, computed on
 * first use, and their formulas must stay exact inverses of each other. Linear channels, XYZ and
 * luminance all run from 0 to 100 here.
 */
#include "app/presentation/theme/hct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace orvane {

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

// The middle row alone gives the relative luminance Y. It sums to 1, so white (100, 100, 100) has
// Y = 100. The row sums times 100 are kWhitePointD65, so the two must change together.
constexpr Mat3 kXyzFromLinearRgb{{
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
}};
constexpr Mat3 kCat16FromXyz{{
    {0.401288, 0.650173, -0.051461},
    {-0.250268, 1.204414, 0.045854},
    {-0.002079, 0.048952, 0.953127},
}};
constexpr Vec3 kWhitePointD65{95.047, 100.0, 108.883};

Vec3 multiply(const Mat3& m, const Vec3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        }
    }
    return out;
}

// The adjugate divided by the determinant. The matrix must be invertible, as nothing here checks
// for a determinant of zero.
Mat3 inverse(const Mat3& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    return {{
        {(m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det,
         (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det,
         (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det},
        {(m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det,
         (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det,
         (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det},
        {(m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det,
         (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det,
         (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det},
    }};
}

// fmod keeps the sign of its argument, so negative angles need one more turn: -30 becomes 330, and
// 390 becomes 30.
double sanitizeDegrees(double degrees) {
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0 ? degrees + 360.0 : degrees;
}

// sRGB transfer, on channels scaled 0..100 on the linear side.
double linearized(int channel) {
    // Dark channels lie on the straight part of the curve: 10 / 255 = 0.039 gives about 0.30,
    // while 11 / 255 = 0.043 already takes the power branch.
    const double normalized = channel / 255.0;
    return normalized <= 0.040449936 ? normalized / 12.92 * 100.0
                                     : std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

int delinearized(double linear) {
    const double normalized = linear / 100.0;
    const double encoded = normalized <= 0.0031308
                               ? normalized * 12.92
                               : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    // Clamped before rounding, because callers may pass values slightly outside 0..100 and the
    // result must fit one byte.
    return static_cast<int>(std::lround(std::clamp(encoded * 255.0, 0.0, 255.0)));
}

// The alpha byte is always FF, so no colour made here is 0. findByLightness() relies on this to
// use 0 for "no colour".
Argb argbFromRgb(int r, int g, int b) {
    return 0xFF000000u | (static_cast<Argb>(r) << 16) | (static_cast<Argb>(g) << 8) |
           static_cast<Argb>(b);
}

Argb argbFromLinearRgb(const Vec3& linear) {
    return argbFromRgb(delinearized(linear[0]), delinearized(linear[1]), delinearized(linear[2]));
}

constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

// The cube root is replaced by a straight line near black. Both branches give 6/29 at kEpsilon, so
// the curve has no jump, and labInvF() switches at the same point.
double labF(double t) {
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

double labInvF(double ft) {
    const double ft3 = ft * ft * ft;
    return ft3 > kEpsilon ? ft3 : (116.0 * ft - 16.0) / kKappa;
}

// L* 50 gives (66 / 116)^3 * 100, about 18.42, which argbFromLstar() encodes as the grey 119.
double yFromLstar(double lstar) {
    return 100.0 * labInvF((lstar + 16.0) / 116.0);
}

double lstarFromY(double y) {
    return labF(y / 100.0) * 116.0 - 16.0;
}

Argb argbFromLstar(double lstar) {
    const int component = delinearized(yFromLstar(lstar));
    return argbFromRgb(component, component, component);
}

struct ViewingConditions {
    double n;
    double aw;
    double nbb;
    double ncb;
    double c;
    double nc;
    Vec3 rgbD;
    double fl;
    double z;
    // Linear RGB (0..100) from the adapted cone responses scaled by fl / 100, the form in which
    // the inverse model reaches them.
    Mat3 linearRgbFromScaledDiscount;
};

// Average surround and a mid-grey background of L* 50. With surround 2, f is 1.0 and c is 0.69.
ViewingConditions makeStandardConditions() {
    const double adaptingLuminance = (200.0 / std::numbers::pi) * yFromLstar(50.0) / 100.0;
    const double backgroundLstar = 50.0;
    const double surround = 2.0;

    const Vec3 white = multiply(kCat16FromXyz, kWhitePointD65);
    const double f = 0.8 + surround / 10.0;
    const double c = f >= 0.9 ? 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0)
                              : 0.525 + (0.59 - 0.525) * ((f - 0.8) * 10.0);
    const double d = std::clamp(
        f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0)), 0.0, 1.0);
    // Scales each cone channel towards a white of 100. d says how far: 1 would adapt fully, 0 not
    // at all, and here it is about 0.85.
    const Vec3 rgbD{d * (100.0 / white[0]) + 1.0 - d, d * (100.0 / white[1]) + 1.0 - d,
                    d * (100.0 / white[2]) + 1.0 - d};
    const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    const double k4F = 1.0 - k4;
    const double fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
    const double n = yFromLstar(backgroundLstar) / kWhitePointD65[1];
    const double z = 1.48 + std::sqrt(n);
    const double nbb = 0.725 / std::pow(n, 0.2);

    // Sends white through the same compression as fromArgb() uses. Its achromatic response aw is
    // the reference against which every lightness J is measured, so white gets J = 100.
    Vec3 rgbA{};
    for (int i = 0; i < 3; ++i) {
        const double factor = std::pow(fl * rgbD[i] * white[i] / 100.0, 0.42);
        rgbA[i] = 400.0 * factor / (factor + 27.13);
    }
    const double aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;

    Mat3 discount{};
    for (int i = 0; i < 3; ++i) {
        discount[i][i] = fl * rgbD[i] / 100.0;
    }
    const Mat3 scaledFromLinear = multiply(discount, multiply(kCat16FromXyz, kXyzFromLinearRgb));
    // Filled by position: nbb also serves as ncb, and f as nc. Most fields are doubles, so a
    // changed field order would still compile with wrong values.
    return {n, aw, nbb, nbb, c, f, rgbD, fl, z, inverse(scaledFromLinear)};
}

const ViewingConditions& standardConditions() {
    static const ViewingConditions conditions = makeStandardConditions();
    return conditions;
}

double inverseChromaticAdaptation(double adapted) {
    const double magnitude = std::abs(adapted);
    // Solves m = 400x / (x + 27.13) for x. Above 400 the quotient turns negative, and the floor of
    // 0 keeps pow() from returning NaN. The sign is put back afterwards.
    const double base = std::max(0.0, 27.13 * magnitude / (400.0 - magnitude));
    return (adapted < 0 ? -1.0 : 1.0) * std::pow(base, 1.0 / 0.42);
}

// The colour of the hue and chroma whose relative luminance is y, found by Newton's method on
// the lightness J; 0 when it lies outside sRGB.
Argb findByLightness(double hueRadians, double chroma, double y) {
    const ViewingConditions& vc = standardConditions();
    // Only a starting guess, refined below: y = 18.42 starts at J = 47.2.
    double j = std::sqrt(y) * 11.0;
    const double tInnerCoeff = 1.0 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    for (int round = 0; round < 5; ++round) {
        const double jNormalized = j / 100.0;
        // Zero chroma or lightness is handled apart, as the division would otherwise give 0 / 0 at
        // J = 0.
        const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
        const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
        // From here each step undoes one of fromArgb(): J to achromatic response, then a and b
        // from hue and chroma, then the cone responses, then linear RGB.
        const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
        const double p2 = ac / vc.nbb;
        const double gamma =
            23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
        const double a = gamma * hCos;
        const double b = gamma * hSin;
        const Vec3 adapted{(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0,
                           (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
                           (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
        const Vec3 scaled{inverseChromaticAdaptation(adapted[0]),
                          inverseChromaticAdaptation(adapted[1]),
                          inverseChromaticAdaptation(adapted[2])};
        const Vec3 linear = multiply(vc.linearRgbFromScaledDiscount, scaled);
        // A negative channel ends the search at once, while the upper limit is tested only on the
        // accepted round, since an earlier guess may still be too bright.
        if (linear[0] < 0 || linear[1] < 0 || linear[2] < 0) {
            return 0;
        }
        const double fnj = kXyzFromLinearRgb[1][0] * linear[0] +
                           kXyzFromLinearRgb[1][1] * linear[1] +
                           kXyzFromLinearRgb[1][2] * linear[2];
        if (fnj <= 0) {
            return 0;
        }
        // The fifth round is taken even if y is not met within 0.002. The margin up to 100.01
        // allows for rounding, and delinearized() clamps it away.
        if (round == 4 || std::abs(fnj - y) < 0.002) {
            if (linear[0] > 100.01 || linear[1] > 100.01 || linear[2] > 100.01) {
                return 0;
            }
            return argbFromLinearRgb(linear);
        }
        // Newton step that treats luminance as proportional to J squared, so the slope is 2 * fnj
        // / j. With j = 50, fnj = 20 and y = 18, j drops by 2.5 to 47.5.
        j -= (fnj - y) * j / (2.0 * fnj);
    }
    return 0;
}

Argb solve(double hue, double chroma, double tone) {
    // Black, white and greys have no usable hue, so the tone alone decides the colour.
    if (chroma < 0.0001 || tone < 0.0001 || tone > 99.9999) {
        return argbFromLstar(tone);
    }
    const double hueRadians = sanitizeDegrees(hue) * std::numbers::pi / 180.0;
    const double y = yFromLstar(tone);
    if (const Argb exact = findByLightness(hueRadians, chroma, y); exact != 0) {
        return exact;
    }
    // Outside sRGB: the highest chroma that sRGB still holds at this hue and tone. The grey of
    // the tone is always inside.
    Argb best = argbFromLstar(tone);
    double inside = 0.0;
    double outside = chroma;
    // Bisection: inside is 0 or a chroma that was found, with best as its colour, and outside is
    // one that was not. 24 halvings narrow a chroma of 84 to about 0.000005.
    for (int step = 0; step < 24; ++step) {
        const double middle = (inside + outside) / 2.0;
        if (const Argb found = findByLightness(hueRadians, middle, y); found != 0) {
            inside = middle;
            best = found;
        } else {
            outside = middle;
        }
    }
    return best;
}

}  // namespace

double lstarFromArgb(Argb argb) {
    const double r = linearized(static_cast<int>((argb >> 16) & 0xFF));
    const double g = linearized(static_cast<int>((argb >> 8) & 0xFF));
    const double b = linearized(static_cast<int>(argb & 0xFF));
    return lstarFromY(kXyzFromLinearRgb[1][0] * r + kXyzFromLinearRgb[1][1] * g +
                      kXyzFromLinearRgb[1][2] * b);
}

// The alpha of the input has no effect and is replaced by FF in the stored colour.
Hct Hct::fromArgb(Argb argb) {
    const ViewingConditions& vc = standardConditions();
    const Vec3 linear{linearized(static_cast<int>((argb >> 16) & 0xFF)),
                      linearized(static_cast<int>((argb >> 8) & 0xFF)),
                      linearized(static_cast<int>(argb & 0xFF))};
    const Vec3 cone = multiply(kCat16FromXyz, multiply(kXyzFromLinearRgb, linear));
    Vec3 adapted{};
    for (int i = 0; i < 3; ++i) {
        const double discounted = vc.rgbD[i] * cone[i];
        // The power is taken of the absolute value, because pow() gives NaN for a negative base
        // with a fractional exponent. The next line restores the sign.
        const double factor = std::pow(vc.fl * std::abs(discounted) / 100.0, 0.42);
        adapted[i] = (discounted < 0 ? -1.0 : 1.0) * 400.0 * factor / (factor + 27.13);
    }
    const double a = (11.0 * adapted[0] - 12.0 * adapted[1] + adapted[2]) / 11.0;
    const double b = (adapted[0] + adapted[1] - 2.0 * adapted[2]) / 9.0;
    const double u = (20.0 * adapted[0] + 20.0 * adapted[1] + 21.0 * adapted[2]) / 20.0;
    const double p2 = (40.0 * adapted[0] + 20.0 * adapted[1] + adapted[2]) / 20.0;
    // atan2 gives -180..180, so an angle of -90 is stored as hue 270.
    const double hue = sanitizeDegrees(std::atan2(b, a) * 180.0 / std::numbers::pi);
    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    const double eHue = 0.25 * (std::cos(hue * std::numbers::pi / 180.0 + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
    const double t = p1 * std::hypot(a, b) / (u + 0.305);
    const double alpha = std::pow(1.64 - std::pow(0.29, vc.n), 0.73) * std::pow(t, 0.9);
    const double chroma = alpha * std::sqrt(j / 100.0);
    // The tone is L*, not the J computed above, which serves only to derive the chroma.
    return Hct(hue, chroma, lstarFromArgb(argb), argb | 0xFF000000u);
}

// The result describes the colour actually found, so its chroma can be lower than requested, and
// rounding to 8-bit channels can shift all three values slightly.
Hct Hct::from(double hue, double chroma, double tone) {
    return fromArgb(solve(hue, chroma, tone));
}

}  // namespace orvane
