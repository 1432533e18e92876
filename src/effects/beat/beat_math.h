#pragma once

#include <cstdint>
#include <span>

/// The beat tracker's arithmetic on lists, angles and sizes.
namespace varadid {

using Doubles = std::span<const double>;

/// A little short, by two units in the last place. Results depend on it.
constexpr double kBeatPi = 3.1415926535897922;

/// Keeps of each value what stands out from the mean of the 16 around it.
void bt_AdaptiveThreshold(std::span<double> values);

/// A mean, median or extreme of nothing is 0.
double bt_Sum(Doubles values);
double bt_Mean(Doubles values);
double bt_MeanOfRange(Doubles values, size_t start, size_t count);
double bt_MeanNorm(Doubles values, double power);
double bt_Median(Doubles values);
void bt_FrameMinMax(Doubles values, double* min, double* max);
/// The first of the largest values. `maximum` may be null.
int32_t bt_MaxIndexOf(Doubles values, double* maximum);

/// For scores: both give 0 when no value is above 0.
double bt_MaxValue(Doubles values);
int32_t bt_MaxIndex(Doubles values);

enum NormaliseKind : int32_t { kNormaliseNone = 0, kNormaliseUnitSum = 1, kNormaliseUnitMax = 2 };
void bt_Normalise(std::span<double> values, NormaliseKind kind);
/// To the right.
void bt_CircularShift(std::span<double> values, int32_t shift);

/// With the sign of `b`.
double bt_Modulus(double a, double b);
/// The same angle in (-pi, pi].
double bt_PrincipalArgument(double radians);
/// Halves go away from zero.
double bt_Round(double x);
double bt_Factorial(int32_t n);

int32_t bt_CompareInts(int32_t a, int32_t b);
int32_t bt_Gcd(int32_t a, int32_t b);

/// A power of two is its own next, previous and nearest. The results lie from 1 to 2^30.
bool bt_IsPowerOfTwo(int32_t n);
int32_t bt_NextPowerOfTwo(int32_t n);
int32_t bt_PreviousPowerOfTwo(int32_t n);
int32_t bt_NearestPowerOfTwo(int32_t n);

}  // namespace varadid
