// Small numeric helpers shared by the library and its clients: integer and
// double comparisons, rounding, a guarded power, logarithms, the order of
// magnitude, significant digits, relative comparison, confidence intervals,
// the gamma function, random numbers and network byte order.

#include <float.h>
#include <math.h>
#include <stdint.h>

#include "platform/zel_oe.h"
#include "zel_env_globals.h"
#include "zel_na.h"
#include "zel_string.h"

// Gives integer and floating-point operations defined results at their edges, such as INT32_MAX
// for the absolute value of INT32_MIN, which has no positive counterpart. Many of the functions on
// doubles write through a pointer and return 1, or return -1 after storing a substitute value.
// They build on each other: Zel_Round_To_Mult on Zel_Double_Modulo, Zel_Mag_Ord on Zel_Log10, and
// Zel_Na_Dbl_Signif_Truncate on Zel_Mag_Ord and Zel_Round_Double. The random functions draw on the
// platform generator and on a global that selects the resolution.
int Zel_Abs_Val_Int(int a) { return a == INT32_MIN ? INT32_MAX : (a < 0 ? -a : a); }
// Zero counts as positive, as it does in Zel_Sign.
int Zel_Sign_Int(int a) { return a < 0 ? -1 : 1; }
int Zel_Min_Int(int a, int b) { return a < b ? a : b; }
int Zel_Max_Int(int a, int b) { return a > b ? a : b; }
unsigned Zel_Min_Unsigned_Int(unsigned a, unsigned b) { return a < b ? a : b; }
unsigned Zel_Max_Unsigned_Int(unsigned a, unsigned b) { return a > b ? a : b; }

void Zel_Swap_Int(int *p, int *q) {
    if (p == nullptr || q == nullptr) return;
    const int t = *p;
    *p = *q;
    *q = t;
}

int Zel_Na_Int_Divmax(int a, int b) {
    // Division by zero and the one overflowing quotient have defined results.
    if (b == 0) return 0;
    if (a == INT32_MIN && b == -1) return INT32_MAX;
    // C++ division cuts toward zero, so with a positive b a positive remainder adds one and the
    // result is rounded up: 7 / 2 gives 3 + 1 = 4, while -7 / 2 leaves remainder -1 and stays at
    // -3.
    return a / b + (a % b > 0 ? 1 : 0);
}

// A NaN makes the comparison false, so b is returned, whichever argument was the NaN.
// Zel_Max_Double behaves the same way.
double Zel_Min_Double(double a, double b) { return a < b ? a : b; }
double Zel_Max_Double(double a, double b) { return a > b ? a : b; }

int Zel_Abs_Val(double x, double *out) {
    *out = fabs(x);
    return 1;
}

double Zel_Sign(double x) { return x >= 0 ? 1.0 : -1.0; }

// Rounds toward negative infinity, so -2.5 becomes -3.
int Zel_Round_Double_Inf(double x, double *out) {
    *out = floor(x);
    return 1;
}

int Zel_Round_Double_Sup(double x, double *out) {
    *out = ceil(x);
    return 1;
}

// A tie goes to the upper neighbour: 2.5 gives 3 and -2.5 gives -2.
int Zel_Round_Double(double x, double *out) {
    const double f = floor(x), c = ceil(x);
    *out = (x - f) < (c - x) ? f : c;
    return 1;
}

// Infinities pass as integers, NaN does not.
int Zel_Double_Is_Int(double x) { return floor(x) == x && ceil(x) == x ? 1 : 0; }

// The quotient is tested before fmod is used, because fmod works on the exact binary values: 1 and
// 0.1 divide to exactly 10 and give 0, where fmod alone would return almost 0.1.
int Zel_Double_Modulo(double x, double y, double *out) {
    if (y == 0) {
        *out = 0;
        return -1;
    }
    *out = Zel_Double_Is_Int(x / y) ? 0.0 : fmod(x, y);
    return 1;
}

// Moves a non-negative x up to the next multiple of a positive m: 7 and 5 leave remainder 2, so 7
// - 2 + 5 = 10. An exact multiple stays as it is, and so does x when m is 0, with -1 returned.
int Zel_Round_To_Mult(double x, double m, double *out) {
    double r = 0;
    const int result = Zel_Double_Modulo(x, m, &r);
    *out = r != 0 ? x - r + m : x;
    return result;
}

int Zel_Pow(double base, double power, double *out) {
    // Tested before the base, so zero to the power zero is 1.
    if (power == 0) {
        *out = 1;
        return 1;
    }
    if (base == 0) {
        *out = 0;
        return power < 0 ? -1 : 1;
    }
    if (base < 0) {
        // A negative base has no real result for a fractional power.
        if (!Zel_Double_Is_Int(power)) {
            *out = 0;
            return -1;
        }
        // The power is taken of the magnitude and an odd exponent restores the sign: -2 to the
        // power 3 gives 8, then -8. The parity test uses fabs so that negative exponents work too.
        const double v = pow(-base, power);
        *out = fmod(fabs(power), 2.0) == 1.0 ? -v : v;
        return 1;
    }
    *out = pow(base, power);
    return 1;
}

int Zel_Log10(double x, double *out) {
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(x > 0)) {
        *out = ZELD_DBL_DISABLED;
        return -1;
    }
    *out = log10(x);
    return 1;
}

int Zel_Log_N(double x, double base, double *out) {
    // A base without a usable logarithm (<= 0 or 1) would divide by zero.
    if (!(x > 0) || !(base > 0) || base == 1) {
        *out = ZELD_DBL_DISABLED;
        return -1;
    }
    *out = log10(x) / log10(base);
    return 1;
}

int Zel_Mag_Ord(double x, int *out) {
    double l;
    if (x == 0 || isinf(x) || isnan(x) || Zel_Log10(fabs(x), &l) != 1) {
        *out = ZELD_INT_DISABLED;
        return -1;
    }
    // The cast cuts toward zero, so a negative logarithm is lowered by one: 0.05 has about -1.3,
    // which becomes -1 and then -2.
    const int t = static_cast<int>(l);
    *out = l >= 0 ? t : t - 1;
    return 1;
}

int Zel_Na_Dbl_Signif_Truncate(double x, int n, double *value, int *exponent) {
    // Sign, magnitude and integer part are split so that the digits are worked out on non-negative
    // numbers.
    const double s = Zel_Sign(x), c = fabs(x), e = floor(c);
    int p = 0;
    if (e != 0) {
        int m = 0;
        Zel_Mag_Ord(e, &m);
        p = m + 1;
    }
    // p counts the integer digits, and the fraction gets the n - p places left: 12.346 with n = 4
    // has p = 2, 34.6 rounds to 35, and the value is 12.35. With p == 0, zeros right after the
    // point use up places. When p exceeds n the value is scaled down and the exponent tells by how
    // many powers of ten.
    if (p < n) {
        double r;
        Zel_Round_Double(pow(10.0, n - p) * (c - e), &r);
        *value = s * (e + pow(10.0, p - n) * r);
        *exponent = 0;
    } else if (p == n) {
        double r;
        Zel_Round_Double(c, &r);
        *value = s * r;
        *exponent = 0;
    } else {
        *value = s * e / pow(10.0, p - n);
        *exponent = p - n;
    }
    return 1;
}

int Zel_Na_Almost_Equal(double a, double b, double tolerance) {
    if (a == 0 && b == 0) return 1;
    // The difference must be below the tolerance relative to both numbers. One zero beside a
    // nonzero number divides to infinity and fails; two zeros are caught above because they would
    // give NaN.
    return fabs((a - b) / a) < tolerance && fabs((a - b) / b) < tolerance ? 1 : 0;
}

int Zel_Na_Infinite_Test(double x) { return x > DBL_MAX ? 1 : (x < -DBL_MAX ? -1 : 0); }

int Zel_Na_Nan_Test(double x) { return isnan(x) ? 1 : 0; }

int Zel_Na_Gamma(double x, double *out) {
    // lgamma_r rather than lgamma + signgam: the sign is not a shared global.
    int sign = 1;
    // exp overflows to infinity once x passes about 171.6, and the function still returns 1.
    const double lg = lgamma_r(x, &sign);
    *out = sign * exp(lg);
    return 1;
}

int Zel_Na_Confidence_Intvls(int n, double mean, double variance, double *lo80, double *hi80, double *lo90,
                             double *hi90, double *lo95, double *hi95, double *lo98, double *hi98, double *lo99,
                             double *hi99) {
    // A single sample leaves no degree of freedom; the outputs stay unwritten.
    if (n <= 1) return -1;
    // Two-sided Student's t quantiles for 1 to 29 degrees of freedom at
    // 80, 90, 95, 98 and 99 %; above 30 samples the normal factors.
    static const double kT[29][5] = {
        {3.078, 6.314, 12.706, 31.821, 63.657}, {1.886, 2.920, 4.303, 6.965, 9.925},
        {1.638, 2.353, 3.182, 4.541, 5.841},    {1.533, 2.132, 2.776, 3.747, 4.604},
        {1.476, 2.015, 2.571, 3.365, 4.032},    {1.440, 1.943, 2.447, 3.143, 3.707},
        {1.415, 1.895, 2.365, 2.998, 3.499},    {1.397, 1.860, 2.306, 2.896, 3.355},
        {1.383, 1.833, 2.262, 2.821, 3.250},    {1.372, 1.812, 2.228, 2.764, 3.169},
        {1.363, 1.796, 2.201, 2.718, 3.106},    {1.356, 1.782, 2.179, 2.681, 3.055},
        {1.350, 1.771, 2.160, 2.650, 3.012},    {1.345, 1.761, 2.145, 2.624, 2.977},
        {1.341, 1.753, 2.131, 2.602, 2.947},    {1.337, 1.746, 2.120, 2.583, 2.921},
        {1.333, 1.740, 2.110, 2.567, 2.898},    {1.330, 1.734, 2.101, 2.552, 2.878},
        {1.328, 1.729, 2.093, 2.539, 2.861},    {1.325, 1.725, 2.086, 2.528, 2.845},
        {1.323, 1.721, 2.080, 2.518, 2.831},    {1.321, 1.717, 2.074, 2.508, 2.819},
        {1.319, 1.714, 2.069, 2.500, 2.807},    {1.318, 1.711, 2.064, 2.492, 2.797},
        {1.316, 1.708, 2.060, 2.485, 2.787},    {1.315, 1.706, 2.056, 2.479, 2.779},
        {1.314, 1.703, 2.052, 2.473, 2.771},    {1.313, 1.701, 2.048, 2.467, 2.763},
        {1.311, 1.699, 2.045, 2.462, 2.756},
    };
    static const double kNormal[5] = {1.2816, 1.645, 1.96, 2.3267, 2.575};
    // n samples have n - 1 degrees of freedom and the first row is for 1, hence n - 2: 2 samples
    // use row 0 and 30 use row 28, the last.
    const double *factors = n <= 30 ? kT[n - 2] : kNormal;
    const double r = variance > 0 ? sqrt(variance) : 0.0;
    const double sn = sqrt(static_cast<double>(n));
    double *lo[5] = {lo80, lo90, lo95, lo98, lo99}, *hi[5] = {hi80, hi90, hi95, hi98, hi99};
    for (int i = 0; i < 5; ++i) {
        // For n = 4, mean 10 and variance 4, the 95 % factor is 3.182 and half is 3.182 * 2 / 2,
        // so the interval runs from 6.818 to 13.182. The factor columns and the lo and hi arrays
        // must keep the same order.
        const double half = factors[i] * r / sn;
        if (lo[i]) *lo[i] = mean - half;
        if (hi[i]) *hi[i] = mean + half;
    }
    return 1;
}

double Zel_Random_Number(void) {
    const long r = zel_oe_random_number();
    // The divisor lies slightly above 2147483647, so even that value of r gives a result below 1.
    if (ZelE_Rand_Num_Ext_Res == 1) return static_cast<double>(r) / 2147483647.002;
    // Only the low 16 bits count here, which gives 65536 steps from 0 up to 65535/65536.
    return static_cast<double>(r & 0xFFFF) / 65536.0;
}

// The fraction stays below 1 and the cast drops the rest, so a positive limit gives 0 to limit -
// 1.
int Zel_Random_Limit(int limit) { return static_cast<int>(limit * Zel_Random_Number()); }

void Zel_Set_Random_Seed(int seed) { zel_oe_random_seed_set(static_cast<unsigned>(seed)); }

namespace {
// Shifts pick the bytes by value, most significant first, so the same code works for either host
// byte order.
int zell_to_network(int v) {
    const uint32_t u = static_cast<uint32_t>(v);
    unsigned char b[4] = {static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(u >> 16),
                          static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
    int out;
    __builtin_memcpy(&out, b, 4);
    return out;
}
int zell_to_host(int v) {
    unsigned char b[4];
    __builtin_memcpy(b, &v, 4);
    // Each byte is widened to uint32_t first; as a plain int, a high byte shifted by 24 could run
    // into the sign bit.
    const uint32_t u = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
    return static_cast<int>(u);
}
}  // namespace

// The source is read in full before the destination is written, so both may point to the same int.
void Zel_Htn_Int_Convert(const int *source, int *destination) { *destination = zell_to_network(*source); }
void Zel_Htn_Time_Convert(const int *source, int *destination) { *destination = zell_to_network(*source); }
void Zel_Nth_Int_Convert(const int *source, int *destination) { *destination = zell_to_host(*source); }
void Zel_Nth_Time_Convert(const int *source, int *destination) { *destination = zell_to_host(*source); }
