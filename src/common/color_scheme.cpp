/*
 * Turns one seed colour into a full set of interface colours for a light or dark theme. The seed
 * is measured as hue, chroma and tone, and makeScheme() derives six palettes from it, each a hue
 * and a chroma with the tone left open. RoleResolver then finds a tone for each role, starting
 * from a preferred value and moving it where contrast with the role's background or distance from
 * a partner role demands it. solveToArgb() turns hue, chroma and tone back into an sRGB colour,
 * giving up chroma when the screen cannot show it. Finished schemes are kept in a small cache
 * behind a mutex.
 */
#include "common/color_scheme.h"

#include "common/color_ext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <vector>

// The colour science follows the published CAM16 model (Li et al. 2017) under the default viewing
// conditions of the Material 3 colour system (D65 white, adapting luminance of a mid-grey L* 50
// surround, average surround), and the Material 3 rules for tonal palettes, scheme variants and the
// contrast-aware tones of the colour roles at the standard contrast level.

namespace {

constexpr double kPi = std::numbers::pi;

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

Vec3 mul(const Mat3 &m, const Vec3 &v)
{
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Puts the sign back after a power has been taken of the absolute value; std::pow of a negative
// base with a fractional exponent would give NaN.
double signum(double x)
{
    return x < 0 ? -1.0 : (x == 0 ? 0.0 : 1.0);
}

// fmod keeps the sign of its first argument, so a negative angle needs one more turn: -50 stays
// -50 and then becomes 310.
double sanitizeDegrees(double degrees)
{
    degrees = std::fmod(degrees, 360.0);
    if (degrees < 0)
        degrees += 360.0;
    return degrees;
}

// The result is used as an index into a table of hues, so it must not be negative; the % operator
// keeps the sign, as fmod does.
int sanitizeDegreesInt(int degrees)
{
    degrees %= 360;
    if (degrees < 0)
        degrees += 360;
    return degrees;
}

double lerp(double a, double b, double t)
{
    return (1.0 - t) * a + t * b;
}

// ---- sRGB, XYZ and L* ----

constexpr Mat3 kSrgbToXyz{{
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
}};
// Scaled so that white has a luminance of 100, which is why linear channels in this code run from
// 0 to 100 and not from 0 to 1.
constexpr Vec3 kWhitePointD65{95.047, 100.0, 108.883};

// sRGB channel 0..255 to linear 0..100.
double linearized(int channel)
{
    const double normalized = channel / 255.0;
    // Near black the curve is a straight line and above that a power. Channel 10 gives 0.0392 and
    // takes the line, channel 11 gives 0.0431 and takes the power.
    if (normalized <= 0.040449936)
        return normalized / 12.92 * 100.0;
    return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

// Linear 0..100 to sRGB 0..255 without rounding.
double trueDelinearized(double component)
{
    // The result is neither rounded nor clamped, since bisectToLimit() needs to know where between
    // two 8-bit levels a value lies. Negative input stays on the straight part, so the power does
    // not see it.
    const double normalized = component / 100.0;
    const double delinearized =
        normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return delinearized * 255.0;
}

int delinearized(double component)
{
    // The clamp absorbs the slight overshoot above 100 that the solver tolerates in a channel.
    return std::clamp(int(std::round(trueDelinearized(component))), 0, 255);
}

QRgb argbFromRgb(int r, int g, int b)
{
    // qRgb sets the alpha byte to 255, so even black is a nonzero value. That lets findResultByJ()
    // use 0 for "no result".
    return qRgb(r, g, b);
}

QRgb argbFromLinrgb(const Vec3 &linrgb)
{
    return argbFromRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

Vec3 xyzFromArgb(QRgb argb)
{
    // Only the three colour channels are read; the alpha of the argument has no influence on
    // anything measured from here.
    return mul(kSrgbToXyz, {linearized(qRed(argb)), linearized(qGreen(argb)), linearized(qBlue(argb))});
}

double labF(double t)
{
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    // The cube root is infinitely steep at zero, so very small values take a straight line that
    // meets it at e.
    return t > e ? std::cbrt(t) : (kappa * t + 16.0) / 116.0;
}

double labInvf(double ft)
{
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    const double ft3 = ft * ft * ft;
    // The same limit as in labF(), tested on the cube, so that both functions change branch at the
    // same point and undo each other.
    return ft3 > e ? ft3 : (116.0 * ft - 16.0) / kappa;
}

// Tone and luminance are far from proportional: L* 50 gives (66 / 116) cubed times 100, about
// 18.4, less than a fifth of white.
double yFromLstar(double lstar)
{
    return 100.0 * labInvf((lstar + 16.0) / 116.0);
}

double lstarFromY(double y)
{
    return labF(y / 100.0) * 116.0 - 16.0;
}

// Equal channels make a neutral grey, so luminance alone decides the colour and no search is
// needed.
QRgb argbFromLstar(double lstar)
{
    const int component = delinearized(yFromLstar(lstar));
    return argbFromRgb(component, component, component);
}

Vec3 labFromArgb(QRgb argb)
{
    const Vec3 xyz = xyzFromArgb(argb);
    // Dividing by the white point makes the three ratios of a neutral colour nearly equal, so the
    // two differences below come out near zero for greys.
    const double fx = labF(xyz[0] / kWhitePointD65[0]);
    const double fy = labF(xyz[1] / kWhitePointD65[1]);
    const double fz = labF(xyz[2] / kWhitePointD65[2]);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// ---- CAM16 ----

struct ViewingConditions
{
    // Values that depend only on the surroundings and not on the colour being measured.
    // defaultViewingConditions() fills them by position, so their order here must match its return
    // statement.
    double n, aw, nbb, ncb, c, nc, fl, fLRoot, z;
    Vec3 rgbD;
};

const ViewingConditions &defaultViewingConditions()
{
    // Worked out on the first call and then shared; the initialisation of a local static is
    // thread-safe.
    static const ViewingConditions vc = [] {
        const Vec3 &xyz = kWhitePointD65;
        // L* 50 has luminance 18.4, so this is 200 / pi times 0.184, about 11.7.
        const double adaptingLuminance = 200.0 / kPi * yFromLstar(50.0) / 100.0;
        const double backgroundLstar = 50.0;
        const double surround = 2.0;
        const double rW = xyz[0] * 0.401288 + xyz[1] * 0.650173 + xyz[2] * -0.051461;
        const double gW = xyz[0] * -0.250268 + xyz[1] * 1.204414 + xyz[2] * 0.045854;
        const double bW = xyz[0] * -0.002079 + xyz[1] * 0.048952 + xyz[2] * 0.953127;
        const double f = 0.8 + surround / 10.0;
        // A surround of 2 makes f equal 1.0, which takes the first branch at its far end and gives
        // 0.69.
        const double c = f >= 0.9 ? lerp(0.59, 0.69, (f - 0.9) * 10.0) : lerp(0.525, 0.59, (f - 0.8) * 10.0);
        // The degree to which the eye adapts to the white point, about 0.85 here. In rgbD below, 1
        // would scale white to 100 in each channel, and 0 would leave the channels as they are.
        double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
        d = std::clamp(d, 0.0, 1.0);
        const double nc = f;
        const Vec3 rgbD{d * (100.0 / rW) + 1.0 - d, d * (100.0 / gW) + 1.0 - d, d * (100.0 / bW) + 1.0 - d};
        const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
        const double k4 = k * k * k * k;
        const double k4F = 1.0 - k4;
        // At this luminance k4 is almost zero, so the second term decides: a tenth of the cube
        // root of about 58.6, roughly 0.39.
        const double fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
        const double n = yFromLstar(backgroundLstar) / xyz[1];
        const double z = 1.48 + std::sqrt(n);
        const double nbb = 0.725 / std::pow(n, 0.2);
        const double ncb = nbb;
        const Vec3 rgbAFactors{std::pow(fl * rgbD[0] * rW / 100.0, 0.42),
                               std::pow(fl * rgbD[1] * gW / 100.0, 0.42),
                               std::pow(fl * rgbD[2] * bW / 100.0, 0.42)};
        const Vec3 rgbA{400.0 * rgbAFactors[0] / (rgbAFactors[0] + 27.13),
                        400.0 * rgbAFactors[1] / (rgbAFactors[1] + 27.13),
                        400.0 * rgbAFactors[2] / (rgbAFactors[2] + 27.13)};
        // The response of white itself. cam16FromArgb() divides by it, which places white at a
        // lightness of 100.
        const double aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;
        return ViewingConditions{n, aw, nbb, ncb, c, nc, fl, std::pow(fl, 0.25), z, rgbD};
    }();
    return vc;
}

// Only hue, in degrees, and chroma are kept. The tone of a colour is its L*, which is measured
// separately.
struct Cam16
{
    double hue;
    double chroma;
};

Cam16 cam16FromArgb(QRgb argb)
{
    const ViewingConditions &vc = defaultViewingConditions();
    const Vec3 xyz = xyzFromArgb(argb);
    const double x = xyz[0], y = xyz[1], z = xyz[2];
    const double rC = 0.401288 * x + 0.650173 * y - 0.051461 * z;
    const double gC = -0.250268 * x + 1.204414 * y + 0.045854 * z;
    const double bC = -0.002079 * x + 0.048952 * y + 0.953127 * z;
    const double rD = vc.rgbD[0] * rC;
    const double gD = vc.rgbD[1] * gC;
    const double bD = vc.rgbD[2] * bC;
    const double rAF = std::pow(vc.fl * std::abs(rD) / 100.0, 0.42);
    const double gAF = std::pow(vc.fl * std::abs(gD) / 100.0, 0.42);
    const double bAF = std::pow(vc.fl * std::abs(bD) / 100.0, 0.42);
    // The response flattens as the input grows and stays below 400, which is why the inverse
    // further down divides by 400 minus the value.
    const double rA = signum(rD) * 400.0 * rAF / (rAF + 27.13);
    const double gA = signum(gD) * 400.0 * gAF / (gAF + 27.13);
    const double bA = signum(bD) * 400.0 * bAF / (bAF + 27.13);
    // From here on the colour is described by two opponent signals: their angle gives the hue, and
    // their length feeds the chroma.
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
    const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;
    const double atanDegrees = std::atan2(b, a) * 180.0 / kPi;
    // atan2 returns -180 to 180 degrees, so negative angles are moved up by a full turn.
    const double hue =
        atanDegrees < 0 ? atanDegrees + 360.0 : (atanDegrees >= 360 ? atanDegrees - 360.0 : atanDegrees);
    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    // Weights the chroma by hue; the cosine keeps the factor between 0.7 and 1.2.
    const double eHue = 0.25 * (std::cos(huePrime * kPi / 180.0 + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
    // The constant keeps the divisor above zero for black, where all three responses are 0.
    const double t = p1 * std::hypot(a, b) / (u + 0.305);
    const double alpha = std::pow(1.64 - std::pow(0.29, vc.n), 0.73) * std::pow(t, 0.9);
    // Chroma shrinks with lightness, so black, whose j is 0, ends up with chroma 0.
    const double chroma = alpha * std::sqrt(j / 100.0);
    return {hue, chroma};
}

// ---- Solving HCT to sRGB: exact by iterating on J, else by bisecting the sRGB cube's edges ----

constexpr Mat3 kScaledDiscountFromLinrgb{{
    {0.001200833568784504, 0.002389694492170889, 0.0002795742885861124},
    {0.0005891086651375999, 0.0029785502573438758, 0.0003270666104008398},
    {0.00010146692491640572, 0.0005364214359186694, 0.0032979401770712076},
}};
// The inverse of the matrix above, to rounding. Both already contain the adaptation factors and fl
// divided by 100 of the default viewing conditions, so other conditions would need a new pair.
constexpr Mat3 kLinrgbFromScaledDiscount{{
    {1373.2198709594231, -1100.4251190754821, -7.278681089101213},
    {-271.815969077903, 559.6580465940733, -32.46047482791194},
    {1.9622899599665666, -57.173814538844006, 308.7233197812385},
}};
// The middle row of kSrgbToXyz. Its weights add up to 1, so white has luminance 100.
constexpr Vec3 kYFromLinrgb{0.2126, 0.7152, 0.0722};

// Linear values (0..100) of the midpoints between neighbouring 8-bit sRGB levels.
const std::array<double, 255> &criticalPlanes()
{
    // Rounding switches from level i to level i + 1 at entry i. Between two neighbouring entries a
    // channel keeps the same 8-bit value, so a search needs to go no finer than these planes.
    static const std::array<double, 255> planes = [] {
        std::array<double, 255> result{};
        for (int i = 0; i < 255; ++i) {
            const double normalized = (i + 0.5) / 255.0;
            result[size_t(i)] = normalized <= 0.040449936
                                    ? normalized / 12.92 * 100.0
                                    : std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
        }
        return result;
    }();
    return planes;
}

double sanitizeRadians(double angle)
{
    // Four full turns are added so that fmod gets a positive number. The callers pass differences
    // of two hues, which stay well above minus four turns.
    return std::fmod(angle + kPi * 8.0, kPi * 2.0);
}

double chromaticAdaptation(double component)
{
    // The same response curve as in cam16FromArgb(); fl is not applied here because the matrix
    // that makes the input contains it.
    const double af = std::pow(std::abs(component), 0.42);
    return signum(component) * 400.0 * af / (af + 27.13);
}

// Follows the hue part of cam16FromArgb() without the rest of the model, because the bisection
// calls it many times. The result is in radians from -pi to pi, while the target hue runs from 0
// to 2 pi; areInCyclicOrder() evens that out.
double hueOf(const Vec3 &linrgb)
{
    const Vec3 scaledDiscount = mul(kScaledDiscountFromLinrgb, linrgb);
    const double rA = chromaticAdaptation(scaledDiscount[0]);
    const double gA = chromaticAdaptation(scaledDiscount[1]);
    const double bA = chromaticAdaptation(scaledDiscount[2]);
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    return std::atan2(b, a);
}

// Tells whether b comes before c when turning upwards from a. In degrees, with a 350, b 10 and c
// 30, the distances are 20 and 40, so it holds although 10 is less than 350.
bool areInCyclicOrder(double a, double b, double c)
{
    return sanitizeRadians(b - a) < sanitizeRadians(c - a);
}

double intercept(double source, double mid, double target)
{
    return (mid - source) / (target - source);
}

Vec3 lerpPoint(const Vec3 &source, double t, const Vec3 &target)
{
    return {source[0] + (target[0] - source[0]) * t, source[1] + (target[1] - source[1]) * t,
            source[2] + (target[2] - source[2]) * t};
}

// Finds the point where the line from source to target has the given value on one axis. The two
// ends must differ on that axis, or intercept() would divide by zero; bisectToLimit() skips an
// axis on which they agree.
Vec3 setCoordinate(const Vec3 &source, double coordinate, const Vec3 &target, int axis)
{
    const double t = intercept(source[size_t(axis)], coordinate, target[size_t(axis)]);
    return lerpPoint(source, t, target);
}

bool isBounded(double x)
{
    // Both limits count, so a plane that passes exactly through a corner of the cube is found on
    // more than one edge.
    return 0.0 <= x && x <= 100.0;
}

// The n-th point where the plane of luminance y meets an edge of the RGB cube, or {-1,-1,-1}.
Vec3 nthVertex(double y, int n)
{
    // The cube has twelve edges: n from 0 to 3 runs along red, 4 to 7 along green and 8 to 11
    // along blue, with the other two channels fixed at 0 or 100. For n = 6 blue is 100 and red 0,
    // so a luminance of 50 needs green = (50 - 7.22) / 0.7152, about 59.8.
    const double kR = kYFromLinrgb[0], kG = kYFromLinrgb[1], kB = kYFromLinrgb[2];
    const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
    const double coordB = n % 2 == 0 ? 0.0 : 100.0;
    if (n < 4) {
        const double g = coordA, b = coordB;
        const double r = (y - g * kG - b * kB) / kR;
        return isBounded(r) ? Vec3{r, g, b} : Vec3{-1.0, -1.0, -1.0};
    }
    if (n < 8) {
        const double b = coordA, r = coordB;
        const double g = (y - r * kR - b * kB) / kG;
        return isBounded(g) ? Vec3{r, g, b} : Vec3{-1.0, -1.0, -1.0};
    }
    const double r = coordA, g = coordB;
    const double b = (y - r * kR - g * kG) / kB;
    return isBounded(b) ? Vec3{r, g, b} : Vec3{-1.0, -1.0, -1.0};
}

// The colours of one luminance form a flat polygon inside the cube. This finds the two corners of
// that polygon between whose hues the target lies; for y strictly between 0 and 100 there are
// always corners to find.
std::array<Vec3, 2> bisectToSegment(double y, double targetHue)
{
    Vec3 left{-1.0, -1.0, -1.0};
    Vec3 right = left;
    double leftHue = 0.0, rightHue = 0.0;
    bool initialized = false;
    bool uncut = true;
    for (int n = 0; n < 12; ++n) {
        const Vec3 mid = nthVertex(y, n);
        // nthVertex() marks an edge that the plane misses with -1, which no point inside the cube
        // can have.
        if (mid[0] < 0)
            continue;
        const double midHue = hueOf(mid);
        if (!initialized) {
            // The first corner serves as both ends, so the span at first stands for the whole
            // circle.
            left = right = mid;
            leftHue = rightHue = midHue;
            initialized = true;
            continue;
        }
        // With both ends on one corner there is no arc to test yet, so the next corner is taken
        // without the test and cuts the circle in two. Later corners matter only when they lie
        // inside the remaining arc.
        if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
            uncut = false;
            // Keeps the part that holds the target: if it lies between left and mid, the right end
            // moves in, otherwise the left one.
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rightHue = midHue;
            } else {
                left = mid;
                leftHue = midHue;
            }
        }
    }
    return {left, right};
}

Vec3 midpoint(const Vec3 &a, const Vec3 &b)
{
    return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
}

// Plane i lies at level i + 0.5. For a value of 100.3 the plane below is 99, at 99.5, and the
// plane above is 100, at 100.5.
int criticalPlaneBelow(double x)
{
    return int(std::floor(x - 0.5));
}

int criticalPlaneAbove(double x)
{
    return int(std::ceil(x - 0.5));
}

// Gives the colour on the surface of the cube with the wanted hue and luminance, for requests
// whose chroma cannot be shown. It starts from the segment between two corners and shortens it
// channel by channel until the ends lie between neighbouring rounding steps.
Vec3 bisectToLimit(double y, double targetHue)
{
    const std::array<Vec3, 2> segment = bisectToSegment(y, targetHue);
    Vec3 left = segment[0];
    double leftHue = hueOf(left);
    Vec3 right = segment[1];
    for (int axis = 0; axis < 3; ++axis) {
        const size_t ax = size_t(axis);
        if (left[ax] == right[ax])
            continue;
        int lPlane, rPlane;
        // The planes are chosen just outside the segment on both sides, so the side depends on
        // whether the channel rises or falls from left to right.
        if (left[ax] < right[ax]) {
            lPlane = criticalPlaneBelow(trueDelinearized(left[ax]));
            rPlane = criticalPlaneAbove(trueDelinearized(right[ax]));
        } else {
            lPlane = criticalPlaneAbove(trueDelinearized(left[ax]));
            rPlane = criticalPlaneBelow(trueDelinearized(right[ax]));
        }
        // The planes are at most 256 apart, from -1 to 255, so eight halvings bring them next to
        // each other.
        for (int i = 0; i < 8; ++i) {
            if (std::abs(rPlane - lPlane) <= 1)
                break;
            const int mPlane = int(std::floor((lPlane + rPlane) / 2.0));
            // The plane below level 0 is -1 and the plane above level 255 is 255; the table has
            // neither, so the index is kept within 0 to 254.
            const double midPlaneCoordinate = criticalPlanes()[size_t(std::clamp(mPlane, 0, 254))];
            const Vec3 mid = setCoordinate(left, midPlaneCoordinate, right, axis);
            const double midHue = hueOf(mid);
            // The mid point lies on the same line and so has the same luminance; only its hue
            // decides which half is kept.
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rPlane = mPlane;
            } else {
                left = mid;
                leftHue = midHue;
                lPlane = mPlane;
            }
        }
    }
    return midpoint(left, right);
}

double inverseChromaticAdaptation(double adapted)
{
    const double adaptedAbs = std::abs(adapted);
    // Solves y = 400 x / (x + 27.13) for x. A response beyond 400 would make the quotient
    // negative, and the maximum turns it into 0 before the power is taken.
    const double base = std::max(0.0, 27.13 * adaptedAbs / (400.0 - adaptedAbs));
    return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

// 0 when no colour of that hue and chroma has luminance y.
QRgb findResultByJ(double hueRadians, double chroma, double y)
{
    const ViewingConditions &vc = defaultViewingConditions();
    // A starting guess close to the answer, since luminance grows roughly with the square of J: a
    // luminance of 18.4 starts at about 47.
    double j = std::sqrt(y) * 11.0;
    // The same factor as in the chroma formula of cam16FromArgb(), inverted once outside the loop
    // because it does not depend on J.
    const double tInnerCoeff = 1.0 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    for (int round = 0; round < 5; ++round) {
        const double jNormalized = j / 100.0;
        // Undoes chroma = alpha * sqrt(J / 100). The test avoids dividing by zero when J is 0.
        const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
        const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
        const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
        const double p2 = ac / vc.nbb;
        // Finds how long the opponent vector must be to produce t at this hue. Splitting it by
        // cosine and sine afterwards keeps the hue fixed while J changes from round to round.
        const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11 * t * hCos + 108.0 * t * hSin);
        const double a = gamma * hCos;
        const double b = gamma * hSin;
        // Solves the formulas for p2, a and b in cam16FromArgb() for the three responses. With a
        // and b at 0 all three are equal, which is a grey.
        const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        const Vec3 linrgb =
            mul(kLinrgbFromScaledDiscount, {inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA),
                                            inverseChromaticAdaptation(bA)});
        // A negative channel lies outside the cube. Giving up at once sends solveToArgb() to the
        // bisection.
        if (linrgb[0] < 0 || linrgb[1] < 0 || linrgb[2] < 0)
            return 0;
        const double fnj =
            kYFromLinrgb[0] * linrgb[0] + kYFromLinrgb[1] * linrgb[1] + kYFromLinrgb[2] * linrgb[2];
        if (fnj <= 0)
            return 0;
        // Stops when the luminance is within 0.002 of the target, or takes what the fifth round
        // has reached.
        if (round == 4 || std::abs(fnj - y) < 0.002) {
            // A channel may exceed 100 by 0.01 to allow for rounding; the conversion to 8 bits
            // clamps it. Anything further out is a colour that sRGB cannot show.
            if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01)
                return 0;
            return argbFromLinrgb(linrgb);
        }
        // Newton's step on J; the luminance grows roughly with J squared.
        j = j - (fnj - y) * j / (2 * fnj);
    }
    return 0;
}

// Finds the sRGB colour for a hue in degrees, a chroma and an L*. Hue and tone are kept as closely
// as 8-bit channels allow, and chroma is what gives way, so the result may be duller than asked.
QRgb solveToArgb(double hueDegrees, double chroma, double lstar)
{
    // Without chroma, or at black and white, the hue has no meaning and the answer is a plain
    // grey. This also keeps luminances of 0 and 100 away from the solvers.
    if (chroma < 0.0001 || lstar < 0.0001 || lstar > 99.9999)
        return argbFromLstar(lstar);
    hueDegrees = sanitizeDegrees(hueDegrees);
    const double hueRadians = hueDegrees / 180.0 * kPi;
    const double y = yFromLstar(lstar);
    const QRgb exact = findResultByJ(hueRadians, chroma, y);
    if (exact != 0)
        return exact;
    return argbFromLinrgb(bisectToLimit(y, hueRadians));
}

// ---- Contrast in tones ----

double ratioOfYs(double y1, double y2)
{
    const double lighter = std::max(y1, y2);
    const double darker = lighter == y2 ? y1 : y2;
    // The WCAG contrast ratio on a 0 to 100 scale: white on black gives 105 / 5 = 21, and two
    // equal luminances give 1.
    return (lighter + 5.0) / (darker + 5.0);
}

double ratioOfTones(double t1, double t2)
{
    // Tones that earlier steps pushed outside 0 to 100 are brought back first, so they count as
    // black or white.
    return ratioOfYs(yFromLstar(std::clamp(t1, 0.0, 100.0)), yFromLstar(std::clamp(t2, 0.0, 100.0)));
}

// The tone lighter than `tone` reaching `ratio`, or -1 when none exists.
double lighterTone(double tone, double ratio)
{
    if (tone < 0.0 || tone > 100.0)
        return -1.0;
    const double darkY = yFromLstar(tone);
    // The contrast formula solved for the lighter luminance. Tone 0 at ratio 4.5 gives 4.5 * 5 - 5
    // = 17.5, an L* of about 48.9, and the margin below makes it 49.3.
    const double lightY = ratio * (darkY + 5.0) - 5.0;
    const double realContrast = ratioOfYs(lightY, darkY);
    const double delta = std::abs(realContrast - ratio);
    if (realContrast < ratio && delta > 0.04)
        return -1.0;
    // A little beyond the exact answer, since rounding to 8-bit channels loses some contrast.
    const double value = lstarFromY(lightY) + 0.4;
    // A tone above 100 means that even white is not light enough, which callers see as -1.
    return value < 0 || value > 100 ? -1.0 : value;
}

double darkerTone(double tone, double ratio)
{
    if (tone < 0.0 || tone > 100.0)
        return -1.0;
    const double lightY = yFromLstar(tone);
    // The same formula solved for the darker luminance. Tone 40 at ratio 4.5 would need about
    // -1.4, which no colour has; the tone then falls below 0 and the answer is -1.
    const double darkY = (lightY + 5.0) / ratio - 5.0;
    const double realContrast = ratioOfYs(lightY, darkY);
    const double delta = std::abs(realContrast - ratio);
    if (realContrast < ratio && delta > 0.04)
        return -1.0;
    // The margin goes downwards here, so that rounding the channels does not bring the two tones
    // too close.
    const double value = lstarFromY(darkY) - 0.4;
    return value < 0 || value > 100 ? -1.0 : value;
}

// Falls back to white when no tone reaches the ratio, so the caller gets a usable tone but must
// not rely on the contrast; darkerUnsafe() does the same with black.
double lighterUnsafe(double tone, double ratio)
{
    const double safe = lighterTone(tone, ratio);
    return safe < 0.0 ? 100.0 : safe;
}

double darkerUnsafe(double tone, double ratio)
{
    const double safe = darkerTone(tone, ratio);
    return safe < 0.0 ? 0.0 : safe;
}

// The tone is rounded first, so 59.4 still asks for light text and 59.6 for dark.
bool tonePrefersLightForeground(double tone)
{
    return std::round(tone) < 60.0;
}

// The tone of text or icons on a background of tone bgTone that reaches `ratio` where possible.
double foregroundTone(double bgTone, double ratio)
{
    const double lighter = lighterUnsafe(bgTone, ratio);
    const double darker = darkerUnsafe(bgTone, ratio);
    const double lighterRatio = ratioOfTones(lighter, bgTone);
    const double darkerRatio = ratioOfTones(darker, bgTone);
    // Light wins on such a background if it reaches the ratio or does no worse than dark. On tone
    // 50 at ratio 4.5 white reaches only about 4.48, while a tone of about 1.4 reaches the goal,
    // so the darker one is returned.
    if (tonePrefersLightForeground(bgTone)) {
        // When both fall short and are nearly equal, the preferred light side is kept instead of
        // switching for a tiny gain.
        const bool negligibleDifference =
            std::abs(lighterRatio - darkerRatio) < 0.1 && lighterRatio < ratio && darkerRatio < ratio;
        return lighterRatio >= ratio || lighterRatio >= darkerRatio || negligibleDifference ? lighter
                                                                                            : darker;
    }
    return darkerRatio >= ratio || darkerRatio >= lighterRatio ? darker : lighter;
}

// ---- Palettes and variants ----

struct TonalPalette
{
    // A hue and a chroma with the tone left open. tone() solves for a colour each time it is
    // called; nothing is stored.
    double hue = 0;
    double chroma = 0;

    QRgb tone(double t) const { return solveToArgb(hue, chroma, t); }
    // Measures the colour that was really reached, so its chroma may be lower than that of the
    // palette.
    Hct hct(double t) const { return Hct::fromArgb(tone(t)); }
};

TonalPalette paletteOf(const Hct &hct)
{
    return {hct.hue, hct.chroma};
}

bool isDisliked(const Hct &hct)
{
    // Dark yellow-greens read as bile; they are lifted to a lighter tone.
    const double hue = std::round(hct.hue);
    const bool huePasses = hue >= 90.0 && hue <= 111.0;
    const bool chromaPasses = std::round(hct.chroma) > 16.0;
    const bool tonePasses = std::round(hct.tone) < 65.0;
    return huePasses && chromaPasses && tonePasses;
}

Hct fixIfDisliked(const Hct &hct)
{
    if (!isDisliked(hct))
        return hct;
    // Hue and chroma are asked for unchanged, and tone 70 lies above the limit of 65 tested in
    // isDisliked().
    return Hct::fromArgb(Hct::solve(hct.hue, hct.chroma, 70.0));
}

// Colour temperature of the hues at the input's chroma and tone (Ou, Woodcock and Wright 2004).
class TemperatureCache
{
  public:
    explicit TemperatureCache(const Hct &input) : input_(input)
    {
        // Index 360 repeats hue 0, so a hue of 359.7 that rounds up to 360 still finds an entry.
        byHue_.reserve(361);
        for (int hue = 0; hue <= 360; ++hue) {
            // Measured again after solving, because not every hue can show the input's chroma at
            // this tone; the temperature must belong to the colour that exists.
            const Hct hct = Hct::fromArgb(Hct::solve(hue, input.chroma, input.tone));
            byHue_.push_back({hct, rawTemperature(hct)});
        }
        std::vector<Entry> byTemp = byHue_;
        // The input joins the sorting, so that its own temperature cannot lie outside the range
        // between coldest and warmest.
        byTemp.push_back({input, rawTemperature(input)});
        std::stable_sort(byTemp.begin(), byTemp.end(),
                         [](const Entry &a, const Entry &b) { return a.temperature < b.temperature; });
        coldest_ = byTemp.front();
        warmest_ = byTemp.back();
    }

    // Looks for the colour whose place between coldest and warmest mirrors that of the input: an
    // input at 0.2 searches for 0.8.
    Hct complement() const
    {
        const double coldestHue = coldest_.hct.hue;
        const double warmestHue = warmest_.hct.hue;
        const double range = warmest_.temperature - coldest_.temperature;
        // Coldest and warmest split the hue circle into two arcs. The search runs over the arc
        // that does not hold the input, so that the answer comes from the opposite side.
        const bool startHueIsColdestToWarmest = isBetween(input_.hue, coldestHue, warmestHue);
        const double startHue = startHueIsColdestToWarmest ? warmestHue : coldestHue;
        const double endHue = startHueIsColdestToWarmest ? coldestHue : warmestHue;
        double smallestError = 1000.0;
        // Stands in as the answer until the loop finds a candidate; the remainder maps an index of
        // 361 or more back into the table.
        Entry answer = byHue_[size_t(std::lround(input_.hue)) % 361];
        const double complementRelativeTemp = 1.0 - relativeTemperature(rawTemperature(input_));
        for (double hueAddend = 0.0; hueAddend <= 360.0; hueAddend += 1.0) {
            const double hue = sanitizeDegrees(startHue + hueAddend);
            if (!isBetween(hue, startHue, endHue))
                continue;
            const Entry &possible = byHue_[size_t(std::lround(hue))];
            const double relativeTemp =
                range == 0 ? 0.5 : (possible.temperature - coldest_.temperature) / range;
            const double error = std::abs(complementRelativeTemp - relativeTemp);
            // The strict comparison keeps the first hue found when two match equally well.
            if (error < smallestError) {
                smallestError = error;
                answer = possible;
            }
        }
        return answer.hct;
    }

    // `count` colours spaced evenly in temperature around the input, input in the middle.
    std::vector<Hct> analogous(int count, int divisions) const
    {
        const int startHue = int(std::lround(input_.hue));
        const Entry &start = byHue_[size_t(startHue)];
        double lastTemp = relativeTemperature(start.temperature);
        std::vector<Hct> allColors{start.hct};

        // Adds up every rise and fall of temperature along the circle. Dividing this sum, and not
        // the 360 degrees, spaces the colours by how different they feel.
        double absoluteTotalTempDelta = 0.0;
        for (int i = 0; i < 360; ++i) {
            const Entry &entry = byHue_[size_t(sanitizeDegreesInt(startHue + i))];
            const double temp = relativeTemperature(entry.temperature);
            absoluteTotalTempDelta += std::abs(temp - lastTemp);
            lastTemp = temp;
        }

        int hueAddend = 1;
        const double tempStep = absoluteTotalTempDelta / double(divisions);
        double totalTempDelta = 0.0;
        lastTemp = relativeTemperature(start.temperature);
        while (int(allColors.size()) < divisions) {
            const Entry &entry = byHue_[size_t(sanitizeDegreesInt(startHue + hueAddend))];
            const double temp = relativeTemperature(entry.temperature);
            totalTempDelta += std::abs(temp - lastTemp);
            double desired = double(allColors.size()) * tempStep;
            bool indexSatisfied = totalTempDelta >= desired;
            int indexAddend = 1;
            // A single degree can cover more than one step where the temperature changes fast; the
            // same colour is then entered several times.
            while (indexSatisfied && int(allColors.size()) < divisions) {
                allColors.push_back(entry.hct);
                desired = double(int(allColors.size()) + indexAddend) * tempStep;
                indexSatisfied = totalTempDelta >= desired;
                ++indexAddend;
            }
            lastTemp = temp;
            ++hueAddend;
            // After a full turn the last colour fills the remaining places, so the list always
            // reaches the requested number and the loop ends.
            if (hueAddend > 360) {
                while (int(allColors.size()) < divisions)
                    allColors.push_back(entry.hct);
                break;
            }
        }

        const int size = int(allColors.size());
        auto at = [&](int index) {
            // Steps to the left of the input have negative indexes and wrap round to the end of
            // the list.
            index %= size;
            if (index < 0)
                index += size;
            return allColors[size_t(index)];
        };
        std::vector<Hct> answers{input_};
        // For a count of 3 this is 1, which leaves 1 for the other side, so the list is: one step
        // back, the input, one step forward. The content scheme takes the last of these.
        const int ccwCount = int(std::floor((count - 1.0) / 2.0));
        for (int i = 1; i < ccwCount + 1; ++i)
            answers.insert(answers.begin(), at(-i));
        const int cwCount = count - ccwCount - 1;
        for (int i = 1; i < cwCount + 1; ++i)
            answers.push_back(at(i));
        return answers;
    }

  private:
    struct Entry
    {
        Hct hct;
        double temperature = 0;
    };

    static double rawTemperature(const Hct &hct)
    {
        const Vec3 lab = labFromArgb(hct.toArgb());
        const double hue = sanitizeDegrees(std::atan2(lab[2], lab[1]) * 180.0 / kPi);
        const double chroma = std::hypot(lab[1], lab[2]);
        // The cosine peaks at a Lab hue of 50 degrees, an orange, and is lowest at 230. A grey has
        // no chroma and lands on -0.5 whatever its hue.
        return -0.5 + 0.02 * std::pow(chroma, 1.07) * std::cos(sanitizeDegrees(hue - 50.0) * kPi / 180.0);
    }

    double relativeTemperature(double temperature) const
    {
        const double range = warmest_.temperature - coldest_.temperature;
        // With no spread at all, as for a grey input, everything counts as the middle; dividing by
        // the range would not work.
        if (range == 0)
            return 0.5;
        return (temperature - coldest_.temperature) / range;
    }

    static bool isBetween(double angle, double a, double b)
    {
        // When a is greater than b the arc passes through 0: from 350 to 20, an angle of 5 belongs
        // to it because it is at most 20.
        if (a < b)
            return a <= angle && angle <= b;
        return a <= angle || angle <= b;
    }

    Hct input_;
    // Indexed by the hue in degrees that was asked for; the hue measured in the entry can differ a
    // little.
    std::vector<Entry> byHue_;
    Entry coldest_;
    Entry warmest_;
};

double rotatedHue(double sourceHue, const std::array<double, 9> &hues, const std::array<double, 9> &rotations)
{
    // Each rotation applies strictly between two neighbouring breakpoints. In the vibrant
    // secondary palette a hue of 50 lies between 41 and 61 and is turned by 15 to 65, while a hue
    // exactly on a breakpoint is returned unchanged.
    for (size_t i = 0; i + 1 < hues.size(); ++i) {
        if (hues[i] < sourceHue && sourceHue < hues[i + 1])
            return sanitizeDegrees(sourceHue + rotations[i]);
    }
    return sourceHue;
}

struct DynamicScheme
{
    Hct source;
    SchemeVariant variant = SchemeVariant::tonalSpot;
    bool isDark = false;
    // Runs from -1 for reduced to 1 for highest contrast. makeScheme() leaves it at 0, where the
    // contrast curves give their normal value.
    double contrastLevel = 0.0;
    TonalPalette primary, secondary, tertiary, neutral, neutralVariant, error;
};

DynamicScheme makeScheme(const Hct &source, SchemeVariant variant, bool isDark)
{
    DynamicScheme s;
    s.source = source;
    s.variant = variant;
    s.isDark = isDark;
    // The error palette does not depend on the seed, so errors look alike in all schemes.
    s.error = {25.0, 84.0};
    const double hue = source.hue;
    const double chroma = source.chroma;
    constexpr std::array<double, 9> kHues{0, 41, 61, 101, 131, 181, 251, 301, 360};
    switch (variant) {
    case SchemeVariant::tonalSpot:
        // Chroma values are fixed in this variant, so only the hue of the seed matters: a dull and
        // a vivid blue of the same hue give the same palettes.
        s.primary = {hue, 36.0};
        s.secondary = {hue, 16.0};
        s.tertiary = {sanitizeDegrees(hue + 60.0), 24.0};
        s.neutral = {hue, 6.0};
        s.neutralVariant = {hue, 8.0};
        break;
    case SchemeVariant::fidelity:
        s.primary = {hue, chroma};
        // Subtracting 32 wins for vivid colours and halving for dull ones, with the change at 64:
        // chroma 80 gives 48, and 40 gives 20, where the subtraction would leave only 8.
        s.secondary = {hue, std::max(chroma - 32.0, chroma * 0.5)};
        s.tertiary = paletteOf(fixIfDisliked(TemperatureCache(source).complement()));
        s.neutral = {hue, chroma / 8.0};
        s.neutralVariant = {hue, chroma / 8.0 + 4.0};
        break;
    case SchemeVariant::content:
        s.primary = {hue, chroma};
        s.secondary = {hue, std::max(chroma - 32.0, chroma * 0.5)};
        // The last of the three analogous colours is the neighbour one step further round the hue
        // circle, not the input itself.
        s.tertiary = paletteOf(fixIfDisliked(TemperatureCache(source).analogous(3, 6).back()));
        s.neutral = {hue, chroma / 8.0};
        s.neutralVariant = {hue, chroma / 8.0 + 4.0};
        break;
    case SchemeVariant::monochrome:
        // A chroma of 0 sends these palettes down the grey path of solveToArgb(), where the hue is
        // ignored.
        s.primary = s.secondary = s.tertiary = s.neutral = s.neutralVariant = {hue, 0.0};
        break;
    case SchemeVariant::neutral:
        s.primary = {hue, 12.0};
        s.secondary = {hue, 8.0};
        s.tertiary = {hue, 16.0};
        s.neutral = {hue, 2.0};
        s.neutralVariant = {hue, 2.0};
        break;
    case SchemeVariant::vibrant:
        // More chroma than sRGB can show, so that the solver returns the most vivid colour
        // available at each tone.
        s.primary = {hue, 200.0};
        s.secondary = {rotatedHue(hue, kHues, {18, 15, 10, 12, 15, 18, 15, 12, 12}), 24.0};
        s.tertiary = {rotatedHue(hue, kHues, {35, 30, 20, 25, 30, 35, 30, 25, 25}), 32.0};
        s.neutral = {hue, 10.0};
        s.neutralVariant = {hue, 12.0};
        break;
    case SchemeVariant::expressive:
        s.primary = {sanitizeDegrees(hue + 240.0), 40.0};
        s.secondary = {rotatedHue(hue, kHues, {45, 95, 45, 20, 45, 90, 45, 45, 45}), 24.0};
        s.tertiary = {rotatedHue(hue, kHues, {120, 120, 20, 45, 20, 15, 20, 120, 120}), 32.0};
        s.neutral = {sanitizeDegrees(hue + 15.0), 8.0};
        s.neutralVariant = {sanitizeDegrees(hue + 15.0), 12.0};
        break;
    case SchemeVariant::rainbow:
        s.primary = {hue, 48.0};
        s.secondary = {hue, 16.0};
        s.tertiary = {sanitizeDegrees(hue + 60.0), 24.0};
        s.neutral = {hue, 0.0};
        s.neutralVariant = {hue, 0.0};
        break;
    case SchemeVariant::fruitSalad:
        // The difference can be negative: a seed hue of 30 gives -20, which becomes 340.
        s.primary = {sanitizeDegrees(hue - 50.0), 48.0};
        s.secondary = {sanitizeDegrees(hue - 50.0), 36.0};
        s.tertiary = {hue, 36.0};
        s.neutral = {hue, 10.0};
        s.neutralVariant = {hue, 16.0};
        break;
    }
    return s;
}

// ---- Colour roles ----

struct ContrastCurve
{
    // Values at the contrast levels -1, 0, 0.5 and 1, joined by straight lines.
    double low, normal, medium, high;

    double at(double level) const
    {
        if (level <= -1.0)
            return low;
        if (level < 0.0)
            return lerp(low, normal, level + 1.0);
        // The division stretches the half interval to 0 to 1. A curve of 3, 4.5, 7, 7 at level
        // 0.25 gives the middle between 4.5 and 7, which is 5.75.
        if (level < 0.5)
            return lerp(normal, medium, level / 0.5);
        if (level < 1.0)
            return lerp(medium, high, (level - 0.5) / 0.5);
        return high;
    }
};

// Names a colour of the finished scheme and serves as the key for its stored tone. The last value
// is an exception: it does not reach the scheme and only tells other roles which surface to
// measure contrast against.
enum class Role {
    surface,
    surfaceDim,
    surfaceBright,
    surfaceContainerLowest,
    surfaceContainerLow,
    surfaceContainer,
    surfaceContainerHigh,
    surfaceContainerHighest,
    onSurface,
    surfaceVariant,
    onSurfaceVariant,
    inverseSurface,
    inverseOnSurface,
    outline,
    outlineVariant,
    shadow,
    scrim,
    surfaceTint,
    primary,
    onPrimary,
    primaryContainer,
    onPrimaryContainer,
    inversePrimary,
    secondary,
    onSecondary,
    secondaryContainer,
    onSecondaryContainer,
    tertiary,
    onTertiary,
    tertiaryContainer,
    onTertiaryContainer,
    error,
    onError,
    errorContainer,
    onErrorContainer,
    primaryFixed,
    primaryFixedDim,
    onPrimaryFixed,
    onPrimaryFixedVariant,
    secondaryFixed,
    secondaryFixedDim,
    onSecondaryFixed,
    onSecondaryFixedVariant,
    tertiaryFixed,
    tertiaryFixedDim,
    onTertiaryFixed,
    onTertiaryFixedVariant,
    highestSurface, // surfaceBright on dark, surfaceDim on light
};

// Describes roleA of a pair in relation to roleB. Nearer and farther refer to the surface, so
// which of the two is lighter depends on the theme, while lighter and darker hold on both themes.
enum class Polarity { nearer, farther, lighter, darker };

struct ToneDeltaPair
{
    Role roleA;
    Role roleB;
    // The least distance in tone between the two roles; a larger one is left alone.
    double delta;
    Polarity polarity;
    // If set, both tones move out of the range 50 to 59 to the same side; if not, the farther one
    // can move alone.
    bool stayTogether;
};

struct RoleSpec
{
    // Points into the DynamicScheme that the resolver refers to, so a spec must not outlive that
    // scheme.
    const TonalPalette *palette = nullptr;
    // The tone the role asks for before contrast is taken into account.
    double tone = 0;
    // Marks roles that other content is drawn on.
    bool isBackground = false;
    std::optional<Role> background;
    std::optional<Role> secondBackground;
    std::optional<ContrastCurve> contrast;
    // A role with a pair must also have a background and a contrast curve, since computeTone()
    // reads both without checking.
    std::optional<ToneDeltaPair> toneDeltaPair;
};

class RoleResolver
{
  public:
    // Keeps a reference, not a copy, so the scheme has to live as long as the resolver and must
    // not change, or the stored tones would be stale.
    explicit RoleResolver(const DynamicScheme &scheme) : s_(scheme) {}

    QRgb argb(Role role)
    {
        const RoleSpec roleDef = specOf(role);
        return roleDef.palette->tone(toneOf(role));
    }

    double toneOf(Role role)
    {
        // Roles ask for the tones of their backgrounds, often the same few, so each is worked out
        // once. The recursion ends at roles that name no background.
        if (const auto it = tones_.find(role); it != tones_.end())
            return it->second;
        const double tone = computeTone(role);
        tones_[role] = tone;
        return tone;
    }

  private:
    bool isFidelity() const
    {
        return s_.variant == SchemeVariant::fidelity || s_.variant == SchemeVariant::content;
    }
    bool isMonochrome() const { return s_.variant == SchemeVariant::monochrome; }

    static double findDesiredChromaByTone(double hue, double chroma, double tone, bool byDecreasingTone)
    {
        // Looks for a tone at which the hue can show the wanted chroma, moving one step at a time
        // from the given tone. The start is returned unchanged if it is already colourful enough.
        double answer = tone;
        Hct closest = Hct::fromArgb(Hct::solve(hue, chroma, tone));
        if (closest.chroma < chroma) {
            double chromaPeak = closest.chroma;
            while (closest.chroma < chroma) {
                answer += byDecreasingTone ? -1.0 : 1.0;
                const Hct potential = Hct::fromArgb(Hct::solve(hue, chroma, answer));
                // Chroma climbs to a peak and then falls again as the tone moves on. Once it
                // falls, further steps would not help, so the search ends there.
                if (chromaPeak > potential.chroma)
                    break;
                // Within 0.4 the chroma counts as reached.
                if (std::abs(potential.chroma - chroma) < 0.4)
                    break;
                if (std::abs(potential.chroma - chroma) < std::abs(closest.chroma - chroma))
                    closest = potential;
                chromaPeak = std::max(chromaPeak, potential.chroma);
            }
        }
        return answer;
    }

    RoleSpec specOf(Role role) const
    {
        const bool dark = s_.isDark;
        const bool mono = isMonochrome();
        const bool fidelity = isFidelity();
        const TonalPalette *primary = &s_.primary;
        const TonalPalette *secondary = &s_.secondary;
        const TonalPalette *tertiary = &s_.tertiary;
        const TonalPalette *neutral = &s_.neutral;
        const TonalPalette *neutralVariant = &s_.neutralVariant;
        const TonalPalette *error = &s_.error;
        auto fixed = [](double t) { return t; };
        // At the normal level text on a colour asks for a contrast of 7 and accents for 4.5, while
        // containers ask for 1, which any pair of tones meets.
        const ContrastCurve onColor{4.5, 7, 11, 21};
        const ContrastCurve accent{3, 4.5, 7, 7};
        const ContrastCurve container{1, 1, 3, 4.5};
        const ContrastCurve fixedVariant{3, 4.5, 7, 11};

        RoleSpec r;
        switch (role) {
        case Role::highestSurface:
            // The surface closest in tone to the content drawn on it: 24 on dark, where other
            // containers go up to 22, and 87 on light, where they go down to 90. Contrast reached
            // here also holds on those.
            return specOf(dark ? Role::surfaceBright : Role::surfaceDim);
        case Role::surface:
            return {neutral, fixed(dark ? 6 : 98), true, {}, {}, {}, {}};
        case Role::surfaceDim:
            return {neutral, fixed(dark ? 6 : ContrastCurve{87, 87, 80, 75}.at(s_.contrastLevel)),
                    true,    {},
                    {},      {},
                    {}};
        case Role::surfaceBright:
            return {neutral, fixed(dark ? ContrastCurve{24, 24, 29, 34}.at(s_.contrastLevel) : 98),
                    true,    {},
                    {},      {},
                    {}};
        case Role::surfaceContainerLowest:
            return {
                neutral, fixed(dark ? ContrastCurve{4, 4, 2, 0}.at(s_.contrastLevel) : 100), true, {}, {}, {},
                {}};
        case Role::surfaceContainerLow:
            return {neutral,
                    fixed(dark ? ContrastCurve{10, 10, 11, 12}.at(s_.contrastLevel)
                               : ContrastCurve{96, 96, 96, 95}.at(s_.contrastLevel)),
                    true,
                    {},
                    {},
                    {},
                    {}};
        case Role::surfaceContainer:
            return {neutral,
                    fixed(dark ? ContrastCurve{12, 12, 16, 20}.at(s_.contrastLevel)
                               : ContrastCurve{94, 94, 92, 90}.at(s_.contrastLevel)),
                    true,
                    {},
                    {},
                    {},
                    {}};
        case Role::surfaceContainerHigh:
            return {neutral,
                    fixed(dark ? ContrastCurve{17, 17, 21, 25}.at(s_.contrastLevel)
                               : ContrastCurve{92, 92, 88, 85}.at(s_.contrastLevel)),
                    true,
                    {},
                    {},
                    {},
                    {}};
        case Role::surfaceContainerHighest:
            return {neutral,
                    fixed(dark ? ContrastCurve{22, 22, 26, 30}.at(s_.contrastLevel)
                               : ContrastCurve{90, 90, 84, 80}.at(s_.contrastLevel)),
                    true,
                    {},
                    {},
                    {},
                    {}};
        case Role::onSurface:
            return {neutral, fixed(dark ? 90 : 10), false, Role::highestSurface, {}, onColor, {}};
        case Role::surfaceVariant:
            return {neutralVariant, fixed(dark ? 30 : 90), true, {}, {}, {}, {}};
        case Role::onSurfaceVariant:
            return {neutralVariant, fixed(dark ? 80 : 30), false, Role::highestSurface, {}, fixedVariant, {}};
        case Role::inverseSurface:
            return {neutral, fixed(dark ? 90 : 20), false, {}, {}, {}, {}};
        case Role::inverseOnSurface:
            return {neutral, fixed(dark ? 20 : 95), false, Role::inverseSurface, {}, onColor, {}};
        case Role::outline:
            return {neutralVariant,
                    fixed(dark ? 60 : 50),
                    false,
                    Role::highestSurface,
                    {},
                    ContrastCurve{1.5, 3, 4.5, 7},
                    {}};
        case Role::outlineVariant:
            return {neutralVariant, fixed(dark ? 30 : 80), false, Role::highestSurface, {}, container, {}};
        case Role::shadow:
        case Role::scrim:
            return {neutral, fixed(0), false, {}, {}, {}, {}};
        case Role::surfaceTint:
            return {primary, fixed(dark ? 80 : 40), true, {}, {}, {}, {}};

        // Both members of a pair carry the same record with the roles in the same order.
        // computeTone() can start from either, and differing records would give two tones that do
        // not fit together.
        case Role::primary:
            return {primary,
                    fixed(mono ? (dark ? 100 : 0) : (dark ? 80 : 40)),
                    true,
                    Role::highestSurface,
                    {},
                    accent,
                    ToneDeltaPair{Role::primaryContainer, Role::primary, 10, Polarity::nearer, false}};
        case Role::onPrimary:
            return {primary, fixed(mono ? (dark ? 10 : 90) : (dark ? 20 : 100)),
                    false,   Role::primary,
                    {},      onColor,
                    {}};
        case Role::primaryContainer: {
            // Fidelity and content schemes show the seed at its own tone here, so the container
            // comes close to the colour that was picked.
            const double tone = fidelity ? s_.source.tone : (mono ? (dark ? 85 : 25) : (dark ? 30 : 90));
            return {primary,
                    fixed(tone),
                    true,
                    Role::highestSurface,
                    {},
                    container,
                    ToneDeltaPair{Role::primaryContainer, Role::primary, 10, Polarity::nearer, false}};
        }
        case Role::onPrimaryContainer:
            r = {primary, fixed(mono ? (dark ? 0 : 100) : (dark ? 90 : 10)),
                 false,   Role::primaryContainer,
                 {},      onColor,
                 {}};
            // The container can have any tone in these schemes, so a fixed 90 or 10 might be
            // unreadable; the text starts from a tone chosen for it. computeTone() then checks it
            // against the container's final tone.
            if (fidelity)
                r.tone = foregroundTone(specOf(Role::primaryContainer).tone, 4.5);
            return r;
        case Role::inversePrimary:
            return {primary, fixed(dark ? 40 : 80), false, Role::inverseSurface, {}, accent, {}};

        case Role::secondary:
            return {secondary,
                    fixed(dark ? 80 : 40),
                    true,
                    Role::highestSurface,
                    {},
                    accent,
                    ToneDeltaPair{Role::secondaryContainer, Role::secondary, 10, Polarity::nearer, false}};
        case Role::onSecondary:
            return {secondary, fixed(mono ? (dark ? 10 : 100) : (dark ? 20 : 100)),
                    false,     Role::secondary,
                    {},        onColor,
                    {}};
        case Role::secondaryContainer: {
            // The usual tone may be too light or too dark to show the palette's chroma. On a light
            // theme the search therefore goes down from 90, and on a dark one up from 30.
            double tone = dark ? 30 : 90;
            if (mono)
                tone = dark ? 30 : 85;
            else if (fidelity)
                tone = findDesiredChromaByTone(s_.secondary.hue, s_.secondary.chroma, tone, !dark);
            return {secondary,
                    fixed(tone),
                    true,
                    Role::highestSurface,
                    {},
                    container,
                    ToneDeltaPair{Role::secondaryContainer, Role::secondary, 10, Polarity::nearer, false}};
        }
        case Role::onSecondaryContainer:
            r = {secondary, fixed(dark ? 90 : 10), false, Role::secondaryContainer, {}, onColor, {}};
            if (fidelity && !mono)
                r.tone = foregroundTone(specOf(Role::secondaryContainer).tone, 4.5);
            return r;

        case Role::tertiary:
            return {tertiary,
                    fixed(mono ? (dark ? 90 : 25) : (dark ? 80 : 40)),
                    true,
                    Role::highestSurface,
                    {},
                    accent,
                    ToneDeltaPair{Role::tertiaryContainer, Role::tertiary, 10, Polarity::nearer, false}};
        case Role::onTertiary:
            return {tertiary, fixed(mono ? (dark ? 10 : 90) : (dark ? 20 : 100)),
                    false,    Role::tertiary,
                    {},       onColor,
                    {}};
        case Role::tertiaryContainer: {
            // In fidelity and content schemes the tone is that of the seed, unless the tertiary
            // colour there is a dark yellow-green, which is lifted to about 70.
            double tone = dark ? 30 : 90;
            if (mono)
                tone = dark ? 60 : 49;
            else if (fidelity)
                tone = fixIfDisliked(s_.tertiary.hct(s_.source.tone)).tone;
            return {tertiary,
                    fixed(tone),
                    true,
                    Role::highestSurface,
                    {},
                    container,
                    ToneDeltaPair{Role::tertiaryContainer, Role::tertiary, 10, Polarity::nearer, false}};
        }
        case Role::onTertiaryContainer:
            r = {tertiary, fixed(mono ? (dark ? 0 : 100) : (dark ? 90 : 10)),
                 false,    Role::tertiaryContainer,
                 {},       onColor,
                 {}};
            if (fidelity && !mono)
                r.tone = foregroundTone(specOf(Role::tertiaryContainer).tone, 4.5);
            return r;

        case Role::error:
            return {error,
                    fixed(dark ? 80 : 40),
                    true,
                    Role::highestSurface,
                    {},
                    accent,
                    ToneDeltaPair{Role::errorContainer, Role::error, 10, Polarity::nearer, false}};
        case Role::onError:
            return {error, fixed(dark ? 20 : 100), false, Role::error, {}, onColor, {}};
        case Role::errorContainer:
            return {error,
                    fixed(dark ? 30 : 90),
                    true,
                    Role::highestSurface,
                    {},
                    container,
                    ToneDeltaPair{Role::errorContainer, Role::error, 10, Polarity::nearer, false}};
        case Role::onErrorContainer:
            return {error, fixed(dark ? 90 : 10), false, Role::errorContainer, {}, onColor, {}};

        // The fixed roles ask for the same tone on light and dark themes, so none of their cases
        // looks at the theme.
        case Role::primaryFixed:
            return {primary,
                    fixed(mono ? 40 : 90),
                    true,
                    Role::highestSurface,
                    {},
                    container,
                    ToneDeltaPair{Role::primaryFixed, Role::primaryFixedDim, 10, Polarity::lighter, true}};
        case Role::primaryFixedDim:
            return {primary,
                    fixed(mono ? 30 : 80),
                    true,
                    Role::highestSurface,
                    {},
                    container,
                    ToneDeltaPair{Role::primaryFixed, Role::primaryFixedDim, 10, Polarity::lighter, true}};
        // Text on a fixed colour may be placed on the normal or the dim version, so both are given
        // as backgrounds and the contrast has to hold on each.
        case Role::onPrimaryFixed:
            return {
                primary, fixed(mono ? 100 : 10), false, Role::primaryFixedDim, Role::primaryFixed, onColor,
                {}};
        case Role::onPrimaryFixedVariant:
            return {primary,
                    fixed(mono ? 90 : 30),
                    false,
                    Role::primaryFixedDim,
                    Role::primaryFixed,
                    fixedVariant,
                    {}};
        case Role::secondaryFixed:
            return {
                secondary,
                fixed(mono ? 80 : 90),
                true,
                Role::highestSurface,
                {},
                container,
                ToneDeltaPair{Role::secondaryFixed, Role::secondaryFixedDim, 10, Polarity::lighter, true}};
        case Role::secondaryFixedDim:
            return {
                secondary,
                fixed(mono ? 70 : 80),
                true,
                Role::highestSurface,
                {},
                container,
                ToneDeltaPair{Role::secondaryFixed, Role::secondaryFixedDim, 10, Polarity::lighter, true}};
        case Role::onSecondaryFixed:
            return {secondary, fixed(10), false, Role::secondaryFixedDim, Role::secondaryFixed, onColor, {}};
        case Role::onSecondaryFixedVariant:
            return {secondary,
                    fixed(mono ? 25 : 30),
                    false,
                    Role::secondaryFixedDim,
                    Role::secondaryFixed,
                    fixedVariant,
                    {}};
        case Role::tertiaryFixed:
            return {tertiary,
                    fixed(mono ? 40 : 90),
                    true,
                    Role::highestSurface,
                    {},
                    container,
                    ToneDeltaPair{Role::tertiaryFixed, Role::tertiaryFixedDim, 10, Polarity::lighter, true}};
        case Role::tertiaryFixedDim:
            return {tertiary,
                    fixed(mono ? 30 : 80),
                    true,
                    Role::highestSurface,
                    {},
                    container,
                    ToneDeltaPair{Role::tertiaryFixed, Role::tertiaryFixedDim, 10, Polarity::lighter, true}};
        case Role::onTertiaryFixed:
            return {
                tertiary, fixed(mono ? 100 : 10), false, Role::tertiaryFixedDim, Role::tertiaryFixed, onColor,
                {}};
        case Role::onTertiaryFixedVariant:
            return {tertiary,
                    fixed(mono ? 90 : 30),
                    false,
                    Role::tertiaryFixedDim,
                    Role::tertiaryFixed,
                    fixedVariant,
                    {}};
        }
        return r;
    }

    double computeTone(Role role)
    {
        const RoleSpec roleDef = specOf(role);
        const bool decreasingContrast = s_.contrastLevel < 0;
        if (roleDef.toneDeltaPair) {
            const ToneDeltaPair &pair = *roleDef.toneDeltaPair;
            // Both members of a pair are measured against the background of the role that was
            // asked for, which is the same for the two in specOf().
            const double bgTone = toneOf(*roleDef.background);
            // On a light theme the lighter role is the one nearer to the surface, on a dark theme
            // the darker one. For the fixed pair that is tone 90 on light and 80 on dark, with the
            // other one farther out.
            const bool aIsNearer = pair.polarity == Polarity::nearer ||
                                   (pair.polarity == Polarity::lighter && !s_.isDark) ||
                                   (pair.polarity == Polarity::darker && s_.isDark);
            const Role nearer = aIsNearer ? pair.roleA : pair.roleB;
            const Role farther = aIsNearer ? pair.roleB : pair.roleA;
            const RoleSpec nearerSpec = specOf(nearer);
            const RoleSpec fartherSpec = specOf(farther);
            // Away from the surface means up on a dark theme and down on a light one. Multiplying
            // by this sign lets the checks below serve both themes.
            const double expansionDir = s_.isDark ? 1 : -1;
            const double delta = pair.delta;
            const double nContrast = nearerSpec.contrast->at(s_.contrastLevel);
            const double fContrast = fartherSpec.contrast->at(s_.contrastLevel);
            const double nInitial = nearerSpec.tone;
            // The preferred tone is kept if its contrast is sufficient, and is replaced only when
            // it falls short.
            double nTone =
                ratioOfTones(bgTone, nInitial) >= nContrast ? nInitial : foregroundTone(bgTone, nContrast);
            const double fInitial = fartherSpec.tone;
            double fTone =
                ratioOfTones(bgTone, fInitial) >= fContrast ? fInitial : foregroundTone(bgTone, fContrast);
            // Below the normal level tones are computed from the smaller ratio even when the
            // preferred ones would pass, since they would have more contrast than wanted.
            if (decreasingContrast) {
                nTone = foregroundTone(bgTone, nContrast);
                fTone = foregroundTone(bgTone, fContrast);
            }
            if ((fTone - nTone) * expansionDir < delta) {
                // The farther tone moves first. On a light theme a container at 45 and a primary
                // at 40 are only 5 apart, so the primary goes to 35.
                fTone = std::clamp(nTone + delta * expansionDir, 0.0, 100.0);
                // If the farther tone has hit 0 or 100, the nearer one gives way: 4 on a light
                // theme puts the farther at 0, and the nearer then moves to 10.
                if ((fTone - nTone) * expansionDir < delta)
                    nTone = std::clamp(fTone - delta * expansionDir, 0.0, 100.0);
            }
            // Tones 50 to 59 are too light for white text and too dark for black: step out of them.
            if (50 <= nTone && nTone < 60) {
                if (expansionDir > 0) {
                    nTone = 60;
                    fTone = std::max(fTone, nTone + delta * expansionDir);
                } else {
                    nTone = 49;
                    // The farther tone follows to keep its distance: on a light theme 55 and 40
                    // become 49 and 39.
                    fTone = std::min(fTone, nTone + delta * expansionDir);
                }
            } else if (50 <= fTone && fTone < 60) {
                if (pair.stayTogether) {
                    if (expansionDir > 0) {
                        nTone = 60;
                        fTone = std::max(fTone, nTone + delta * expansionDir);
                    } else {
                        nTone = 49;
                        fTone = std::min(fTone, nTone + delta * expansionDir);
                    }
                } else {
                    fTone = expansionDir > 0 ? 60 : 49;
                }
            }
            // The partner's tone is not stored here. Its own call repeats the same calculation
            // from the same inputs, so the two results fit together.
            return role == nearer ? nTone : fTone;
        }

        double answer = roleDef.tone;
        if (!roleDef.background)
            return answer;
        const double bgTone = toneOf(*roleDef.background);
        const double desiredRatio = roleDef.contrast->at(s_.contrastLevel);
        // An example from the tonal spot scheme on light: text on primary asks for 100 on a
        // background of 40, which gives about 6.5 where 7 is wanted. No tone does better, so
        // foregroundTone() returns 100 again.
        if (ratioOfTones(bgTone, answer) < desiredRatio)
            answer = foregroundTone(bgTone, desiredRatio);
        if (decreasingContrast)
            answer = foregroundTone(bgTone, desiredRatio);
        if (roleDef.isBackground && 50 <= answer && answer < 60)
            answer = ratioOfTones(49, bgTone) >= desiredRatio ? 49 : 60;
        if (roleDef.secondBackground) {
            const double bgTone1 = toneOf(*roleDef.background);
            const double bgTone2 = toneOf(*roleDef.secondBackground);
            // A tone lighter than the lighter background or darker than the darker one has at
            // least as much contrast with the other, so only these two directions are examined.
            const double upper = std::max(bgTone1, bgTone2);
            const double lower = std::min(bgTone1, bgTone2);
            if (ratioOfTones(upper, answer) >= desiredRatio && ratioOfTones(lower, answer) >= desiredRatio)
                return answer;
            const double lightOption = lighterTone(upper, desiredRatio);
            const double darkOption = darkerTone(lower, desiredRatio);
            int available = 0;
            double onlyOption = 0;
            if (lightOption != -1) {
                ++available;
                onlyOption = lightOption;
            }
            if (darkOption != -1) {
                ++available;
                onlyOption = darkOption;
            }
            // Light text is chosen as soon as one of the backgrounds calls for it, with white as
            // the fallback when no tone reaches the ratio.
            if (tonePrefersLightForeground(bgTone1) || tonePrefersLightForeground(bgTone2))
                return lightOption < 0 ? 100 : lightOption;
            // With only one direction able to reach the ratio, that one is used; otherwise the
            // dark answer is preferred, or black if there is none.
            if (available == 1)
                return onlyOption;
            return darkOption < 0 ? 0 : darkOption;
        }
        return answer;
    }

    const DynamicScheme &s_;
    std::map<Role, double> tones_;
};

} // namespace

// Hue and chroma come from CAM16, but the tone is L*, because contrast can be computed from L*
// alone.
Hct Hct::fromArgb(QRgb argb)
{
    const Cam16 cam = cam16FromArgb(argb);
    return {cam.hue, cam.chroma, lstarFromArgb(argb)};
}

QRgb Hct::toArgb() const
{
    // Goes through the solver, so values that sRGB cannot show come back with less chroma, and
    // converting back need not return the same numbers.
    return solve(hue, chroma, tone);
}

QRgb Hct::solve(double hue, double chroma, double tone)
{
    return solveToArgb(hue, chroma, tone);
}

double lstarFromArgb(QRgb argb)
{
    return 116.0 * labF(xyzFromArgb(argb)[1] / 100.0) - 16.0;
}

// The straight-line distance in Lab space; 0 means equal colour channels, and alpha plays no part.
double labDistance(QRgb a, QRgb b)
{
    const Vec3 p = labFromArgb(a);
    const Vec3 q = labFromArgb(b);
    return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

QRgb harmonize(QRgb design, QRgb source)
{
    const Hct from = Hct::fromArgb(design);
    const Hct to = Hct::fromArgb(source);
    // The shorter way round the circle: hues 350 and 20 differ by 330, and 180 - |330 - 180| gives
    // 30.
    const double difference = 180.0 - std::abs(std::abs(from.hue - to.hue) - 180.0);
    // Moves at most half the way and never more than 15 degrees, so the design colour stays
    // recognisable.
    const double rotation = std::min(difference * 0.5, 15.0);
    // The turn goes the shorter way: from 350 to 20 the wrapped difference is 30, so the hue
    // rises, and 365 becomes 5.
    const double direction = sanitizeDegrees(to.hue - from.hue) <= 180.0 ? 1.0 : -1.0;
    const double hue = sanitizeDegrees(from.hue + rotation * direction);
    // The solver returns an opaque colour, so the alpha of the design colour is put back.
    return (Hct::solve(hue, from.chroma, from.tone) & 0x00FFFFFF) | (design & 0xFF000000);
}

double contrastRatio(QRgb a, QRgb b)
{
    // The order of the two colours does not matter, since the lighter one is picked inside. Alpha
    // is ignored, so translucent colours have to be blended by the caller first.
    return ratioOfYs(xyzFromArgb(a)[1], xyzFromArgb(b)[1]);
}

namespace {

ColorScheme computeColorScheme(QRgb seed, SchemeVariant variant, Brightness brightness)
{
    const DynamicScheme scheme =
        makeScheme(Hct::fromArgb(seed | 0xFF000000u), variant, brightness == Brightness::dark);
    // One resolver serves all roles, so tones shared as backgrounds are computed once. It must be
    // declared after the scheme it refers to.
    RoleResolver roles(scheme);
    auto c = [&roles](Role role) { return QColor::fromRgb(roles.argb(role)); };

    ColorScheme s;
    s.brightness = brightness;
    s.primary = c(Role::primary);
    s.onPrimary = c(Role::onPrimary);
    s.primaryContainer = c(Role::primaryContainer);
    s.onPrimaryContainer = c(Role::onPrimaryContainer);
    s.inversePrimary = c(Role::inversePrimary);
    s.primaryFixed = c(Role::primaryFixed);
    s.primaryFixedDim = c(Role::primaryFixedDim);
    s.onPrimaryFixed = c(Role::onPrimaryFixed);
    s.onPrimaryFixedVariant = c(Role::onPrimaryFixedVariant);
    s.secondary = c(Role::secondary);
    s.onSecondary = c(Role::onSecondary);
    s.secondaryContainer = c(Role::secondaryContainer);
    s.onSecondaryContainer = c(Role::onSecondaryContainer);
    s.secondaryFixed = c(Role::secondaryFixed);
    s.secondaryFixedDim = c(Role::secondaryFixedDim);
    s.onSecondaryFixed = c(Role::onSecondaryFixed);
    s.onSecondaryFixedVariant = c(Role::onSecondaryFixedVariant);
    s.tertiary = c(Role::tertiary);
    s.onTertiary = c(Role::onTertiary);
    s.tertiaryContainer = c(Role::tertiaryContainer);
    s.onTertiaryContainer = c(Role::onTertiaryContainer);
    s.tertiaryFixed = c(Role::tertiaryFixed);
    s.tertiaryFixedDim = c(Role::tertiaryFixedDim);
    s.onTertiaryFixed = c(Role::onTertiaryFixed);
    s.onTertiaryFixedVariant = c(Role::onTertiaryFixedVariant);
    s.error = c(Role::error);
    s.onError = c(Role::onError);
    s.errorContainer = c(Role::errorContainer);
    s.onErrorContainer = c(Role::onErrorContainer);
    s.surface = c(Role::surface);
    s.onSurface = c(Role::onSurface);
    s.surfaceVariant = c(Role::surfaceVariant);
    s.onSurfaceVariant = c(Role::onSurfaceVariant);
    s.surfaceDim = c(Role::surfaceDim);
    s.surfaceBright = c(Role::surfaceBright);
    s.surfaceContainerLowest = c(Role::surfaceContainerLowest);
    s.surfaceContainerLow = c(Role::surfaceContainerLow);
    s.surfaceContainer = c(Role::surfaceContainer);
    s.surfaceContainerHigh = c(Role::surfaceContainerHigh);
    s.surfaceContainerHighest = c(Role::surfaceContainerHighest);
    s.inverseSurface = c(Role::inverseSurface);
    s.onInverseSurface = c(Role::inverseOnSurface);
    s.surfaceTint = c(Role::surfaceTint);
    s.outline = c(Role::outline);
    s.outlineVariant = c(Role::outlineVariant);
    s.shadow = c(Role::shadow);
    s.scrim = c(Role::scrim);
    return s;
}

// The schemes made last, newest first. A scheme takes some milliseconds to work out (the content
// variant searches the hue circle), and the same one is asked for more than once: the theme's default
// and the window's first theme are both the default seed's light scheme.
struct SchemeCache
{
    struct Entry
    {
        QRgb seed;
        SchemeVariant variant;
        Brightness brightness;
        ColorScheme scheme;
    };
    // Small enough that a linear search costs next to nothing compared with working out a scheme.
    static constexpr std::size_t capacity = 8;
    std::mutex mutex;
    std::vector<Entry> entries;
};

} // namespace

ColorScheme colorSchemeFromSeed(QRgb seed, SchemeVariant variant, Brightness brightness)
{
    // Done before the lookup, so that seeds differing only in alpha share one entry.
    seed |= 0xFF000000u;
    static SchemeCache cache;
    {
        // The lock covers only the search and is released before the slow computation, so other
        // threads are not held up. Two threads that miss the same scheme both compute it, with
        // equal results.
        const std::lock_guard lock(cache.mutex);
        for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it) {
            if (it->seed == seed && it->variant == variant && it->brightness == brightness) {
                // Moves the hit to the front and shifts those before it back by one. The last
                // entry is therefore the one unused for longest, and it is the one dropped.
                std::rotate(cache.entries.begin(), it, it + 1);
                // The copy is made while the lock is still held, so another thread cannot shift
                // the entries during it.
                return cache.entries.front().scheme;
            }
        }
    }
    ColorScheme scheme = computeColorScheme(seed, variant, brightness);
    const std::lock_guard lock(cache.mutex);
    // Making room before inserting, under the same lock, keeps the list at eight entries or fewer.
    if (cache.entries.size() == SchemeCache::capacity)
        cache.entries.pop_back();
    cache.entries.insert(cache.entries.begin(), SchemeCache::Entry{seed, variant, brightness, scheme});
    return scheme;
}

ColorScheme toPureBlack(const ColorScheme &scheme, bool pureBlack)
{
    if (!pureBlack)
        return scheme;
    ColorScheme result = scheme;
    // Only the surface and the surface container change; text and accents keep the tones chosen
    // for the original surfaces, so their contrast with a black surface can only grow where they
    // are lighter than it.
    result.surface = QColor(0, 0, 0);
    // Takes 5 points off the lightness, so 0.12 becomes 0.07 and the container still stands out
    // from the black surface; anything at 0.05 or below turns black as well.
    result.surfaceContainer = ColorExtension::darken(scheme.surfaceContainer, 5);
    return result;
}
