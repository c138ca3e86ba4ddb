// SPDX-License-Identifier: GPL-3.0-or-later
// The fits of "rovanta calibrate": from what the robot read during its script (the
// compass while it pivots, the sonar while it drives at a wall, the line sensors while it
// crosses a line) to the values of a robot profile, each with its uncertainty. Plain
// standard C++: least squares, medians, and nothing that knows of the robot or its port.
#ifndef ROVANTA_CALIBRATION_H
#define ROVANTA_CALIBRATION_H

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace Calibration {

// A fitted value and its standard uncertainty, in the value's unit.
struct Estimate
{
    double value = 0;
    double uncertainty = 0;
};

// A sensor's reading and when it was taken, in seconds.
struct Reading
{
    double time = 0;
    double value = 0;
};

// y = intercept + slope * x by least squares, with the coefficients' standard errors.
struct LineFit
{
    double intercept = 0;
    double slope = 0;
    double interceptSd = 0;
    double slopeSd = 0;
    double covariance = 0; // of intercept and slope
    double residualSd = 0;
    std::size_t count = 0;
};

// Nothing for fewer than two points or when all x are equal. With two points, or when
// `ySd` is larger than the scatter, the errors come from `ySd`, each y's own error.
[[nodiscard]] std::optional<LineFit> fitLine(const std::vector<double> &x,
                                             const std::vector<double> &y, double ySd = 0);
[[nodiscard]] double median(std::vector<double> values);
// Bearings in degrees (0..360) as one angle that goes on past a full turn, the first
// kept: each step taken as the shortest way round.
[[nodiscard]] std::vector<double> unwrapDegrees(const std::vector<double> &bearings);
// The half-width of the interval that `values` were drawn from uniformly, from their
// range, unbiased, with its standard error; nothing for fewer than two values.
[[nodiscard]] std::optional<Estimate> uniformSpread(const std::vector<double> &values);

// One pivot on one wheel, the other stopped: the compass from a rest just before the
// duty was set until the brake.
struct Pivot
{
    bool leftWheel = true;
    int duty = 0;        // -100..100
    double start = 0;    // s, the duty set
    double end = 0;      // s, the brake sent
    double batteryV = 0; // read while turning; 0 if not read
    std::vector<Reading> bearings; // degrees as the compass gives them
};

struct SpinModel
{
    double wheelBaseCm = 12;
    // The speeds are given at this voltage, taken in proportion to it (0: as measured).
    double referenceV = 0;
};

struct WheelFit
{
    std::optional<Estimate> topSpeed; // cm/s at duty 100
    std::optional<Estimate> deadBand; // duty
};

struct SpinFit
{
    WheelFit left, right;
    std::optional<Estimate> deadBand;     // both wheels', the mean
    std::optional<Estimate> lag;          // s, the first-order time constant
    std::optional<Estimate> compassNoise; // degrees
    std::optional<Estimate> brakeDistance; // cm rolled after the brake from the top speed
    std::size_t movingPivots = 0;
};

// Each wheel's speed against its duty is a straight line from 0 at the dead band to the
// top speed at 100; the bearing follows a speed that rises with one time constant for
// all pivots; the compass's noise is what is left of the turning bearing, less its
// rounding to whole degrees; the brake stops a wheel at a constant rate, so that the
// turn after it, up to the next pivot's rest, grows with the square of the speed.
[[nodiscard]] SpinFit fitSpin(const std::vector<Pivot> &pivots, const SpinModel &model);

// The sonar while the robot drives straight at a wall at a steady speed.
struct SonarFit
{
    std::optional<Estimate> noiseSd;    // cm, near the sensor
    std::optional<Estimate> noisePerM;  // cm more for each metre
    std::optional<Estimate> missChance; // of a reading at the range's end
    std::optional<Estimate> range;      // cm, read by a missed echo
    std::size_t readings = 0;
    std::size_t misses = 0;
};

// A missed echo is a reading far beyond its neighbours' median; the others follow a
// straight line in time, piece by piece, and their scatter about it (less the rounding
// to whole cm) grows in a straight line with the distance.
[[nodiscard]] SonarFit fitSonar(const std::vector<Reading> &readings);

constexpr int LineSensors = 8;
using LineSample = std::array<double, LineSensors>;

struct LineSensorFit
{
    bool lineSeen = false;
    std::array<double, LineSensors> floor{}; // each sensor's level on the bare floor
    std::array<double, LineSensors> line{};  // and over the line
    std::optional<Estimate> noiseSd;           // counts
    std::optional<Estimate> offsetSpread;      // counts
    std::optional<Estimate> gainSpreadPercent; // %
};

// The line sensors while the robot crosses a line once, at right angles, at a steady
// speed. Each sensor reads its floor level, then its line level over the middle of the
// line, then its floor level again. Each sensor's gain and offset are measured against a
// sensor that reads `idealFloor` on the floor and `idealLine` over the line.
[[nodiscard]] LineSensorFit fitLineSensors(const std::vector<LineSample> &samples,
                                           double idealFloor, double idealLine);

} // namespace Calibration

#endif // ROVANTA_CALIBRATION_H
