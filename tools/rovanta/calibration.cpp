// SPDX-License-Identifier: GPL-3.0-or-later
// The fits of "rovanta calibrate".
#include "calibration.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace Calibration {

namespace {

constexpr double Pi = 3.14159265358979323846;
// The variance that rounding to whole steps adds to a value that sweeps across them.
constexpr double RoundingVariance = 1.0 / 12;

double mean(const std::vector<double> &values)
{
    // No values give 0 and not a division by zero.
    return values.empty() ? 0.0
                          : std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

// The spread of `values` about 0 that stays after the median's, as a normal's sd.
double robustSd(const std::vector<double> &values)
{
    std::vector<double> sizes;
    for (const double value : values)
        sizes.push_back(std::abs(value));
    // For a normal spread the median size is 0.6745 of the sd, and 1.4826 turns it back. A few
    // wild values hardly move it, which makes it fit for setting the thresholds that find them.
    return 1.4826 * median(sizes);
}

// The bearing's growth after a duty step with a first-order lag, per unit of the
// steady turning rate: t - lag * (1 - e^(-t / lag)), 0 before the step.
double lagCurve(double sinceStart, double lag)
{
    if (sinceStart <= 0)
        return 0;
    // Without a lag the bearing grows in step with time. fitSpin() uses this for its first rough
    // look at a pivot.
    if (!(lag > 0))
        return sinceStart;
    // With a lag of 0.1 s, 0.5 s after the start gives 0.5 - 0.1 * 0.993 = 0.401: the turn runs
    // about one lag behind. expm1 keeps its digits where the time is short against the lag.
    return sinceStart - lag * -std::expm1(-sinceStart / lag);
}

// One pivot's bearing as rest bearing + rate * lagCurve, by least squares.
struct PivotFit
{
    // The zeros are also what a failed fit returns; its rate of 0 then counts as standing still.
    double rest = 0;
    double rate = 0; // degrees per second
    double rateSd = 0;
    double squares = 0; // of the residuals
};

// For a given lag the bearing is linear in the curve, so a plain line fit finds rest and rate.
// `bearings` must be the pivot's own readings, unwrapped, in the same order and number.
PivotFit fitPivot(const Pivot &pivot, const std::vector<double> &bearings, double lag)
{
    std::vector<double> curve;
    for (const Reading &reading : pivot.bearings)
        curve.push_back(lagCurve(reading.time - pivot.start, lag));
    PivotFit fit;
    const std::optional<LineFit> line = fitLine(curve, bearings);
    // Fails when the curve has one value throughout, as when no reading came after the start.
    if (!line)
        return fit;
    fit.rest = line->intercept;
    fit.rate = line->slope;
    fit.rateSd = line->slopeSd;
    for (size_t i = 0; i < curve.size(); ++i) {
        const double residual = bearings[i] - fit.rest - fit.rate * curve[i];
        fit.squares += residual * residual;
    }
    return fit;
}

std::optional<WheelFit> fitWheel(const std::vector<double> &duties,
                                 const std::vector<double> &speeds, double speedSd)
{
    const std::optional<LineFit> line = fitLine(duties, speeds, speedSd);
    // A speed that does not rise with the duty has no meaningful dead band.
    if (!line || !(line->slope > 0))
        return std::nullopt;
    const double a = line->slope, c = line->intercept;
    // The dead band is the duty at which the line reaches speed 0, and the top speed its value at
    // 100. Speeds of 10 at duty 40 and 30 at duty 100 give a slope of 1/3, an intercept of -3.33,
    // a band of 10 and a top of 30.
    const double band = -c / a;
    // The errors of slope and intercept are tied to each other, so their covariance has to be
    // counted; without it both uncertainties would come out wrong. The top's variance below has
    // the same form at duty 100: 100 squared, and 2 * 100 for the covariance.
    const double bandVariance = (line->interceptSd * line->interceptSd
                                 + band * band * line->slopeSd * line->slopeSd
                                 + 2 * band * line->covariance)
                                / (a * a);
    const double topVariance = 1e4 * line->slopeSd * line->slopeSd
                               + line->interceptSd * line->interceptSd + 200 * line->covariance;
    WheelFit wheel;
    wheel.topSpeed = Estimate{100 * a + c, std::sqrt(std::max(0.0, topVariance))};
    // A line that meets speed 0 at a negative duty means no dead band.
    wheel.deadBand = Estimate{std::max(0.0, band), std::sqrt(std::max(0.0, bandVariance))};
    return wheel;
}

} // namespace

std::optional<LineFit> fitLine(const std::vector<double> &x, const std::vector<double> &y,
                               double ySd)
{
    // If one list is longer, its extra values are ignored.
    const size_t n = std::min(x.size(), y.size());
    if (n < 2)
        return std::nullopt;
    double mx = 0, my = 0;
    for (size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= double(n);
    my /= double(n);
    double sxx = 0, sxy = 0;
    for (size_t i = 0; i < n; ++i) {
        sxx += (x[i] - mx) * (x[i] - mx);
        sxy += (x[i] - mx) * (y[i] - my);
    }
    // With one x throughout there is no slope to find, and the division below would be by zero.
    if (!(sxx > 0))
        return std::nullopt;
    LineFit fit;
    fit.count = n;
    fit.slope = sxy / sxx;
    fit.intercept = my - fit.slope * mx;
    double squares = 0;
    for (size_t i = 0; i < n; ++i) {
        const double residual = y[i] - fit.intercept - fit.slope * x[i];
        squares += residual * residual;
    }
    // A line goes through two points exactly, so their residuals say nothing of the error.
    fit.residualSd = n > 2 ? std::sqrt(squares / double(n - 2)) : 0.0;
    // `ySd` is a floor for the error of one y. It keeps a fit through two points, or through
    // points that happen to line up, from claiming no uncertainty.
    const double variance = std::max(fit.residualSd * fit.residualSd, ySd * ySd);
    fit.slopeSd = std::sqrt(variance / sxx);
    fit.interceptSd = std::sqrt(variance * (1.0 / double(n) + mx * mx / sxx));
    // With a positive mean x the two errors run against each other: a steeper slope goes with a
    // lower intercept.
    fit.covariance = -mx * variance / sxx;
    return fit;
}

// Works on a copy, as nth_element reorders it. An empty list gives 0, which callers must be ready
// for.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + long(middle), values.end());
    const double upper = values[middle];
    if (values.size() % 2)
        return upper;
    // nth_element leaves the lower half in front, and its greatest is the other middle value: 4,
    // 1, 3, 2 gives (2 + 3) / 2 = 2.5.
    return (*std::max_element(values.begin(), values.begin() + long(middle)) + upper) / 2;
}

std::vector<double> unwrapDegrees(const std::vector<double> &bearings)
{
    std::vector<double> angles;
    for (const double bearing : bearings) {
        if (angles.empty()) {
            angles.push_back(bearing);
            continue;
        }
        // Taken against the last unwrapped angle, which may be several turns on, hence fmod. From
        // 350 to 10 the difference is -340, made +20, so the angle goes on to 370. A turn of more
        // than half a circle between two readings would be taken for the shorter way round.
        double step = std::fmod(bearing - angles.back(), 360.0);
        if (step > 180)
            step -= 360;
        else if (step < -180)
            step += 360;
        angles.push_back(angles.back() + step);
    }
    return angles;
}

std::optional<Estimate> uniformSpread(const std::vector<double> &values)
{
    const size_t n = values.size();
    if (n < 2)
        return std::nullopt;
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    // Takes the values as drawn evenly from a range of unknown centre, and returns half its width.
    // The ends seen lie inside the true ones, so the range is stretched by (n + 1) / (n - 1): five
    // values 6 apart at their ends give 6 / 4 * 3 = 4.5.
    const double spread = double(n + 1) / double(n - 1) * (*high - *low) / 2;
    return Estimate{spread, spread * std::sqrt(2.0 / double((n - 1) * (n + 2)))};
}

SpinFit fitSpin(const std::vector<Pivot> &pivots, const SpinModel &model)
{
    // The pivots that turned: a rate well clear of the compass's noise.
    constexpr double StillRate = 3; // degrees per second
    std::vector<size_t> moving; // their places in `pivots`
    std::vector<std::vector<double>> bearings;
    for (size_t i = 0; i < pivots.size(); ++i) {
        const Pivot &pivot = pivots[i];
        std::vector<double> raw;
        for (const Reading &reading : pivot.bearings)
            raw.push_back(reading.value);
        std::vector<double> angles = unwrapDegrees(raw);
        // A fit without lag is enough to tell turning from standing.
        const PivotFit rough = fitPivot(pivot, angles, 0);
        // With a rate error of 0.8 the bar is 4.8 degrees per second. Pivots within the dead band
        // fall out here; kept, their zero speeds would bend the line of speed over duty.
        if (std::abs(rough.rate) > std::max(StillRate, 6 * rough.rateSd)) {
            // The place is kept because the roll is read from the next pivot in `pivots`, whether
            // that one turned or not. moving[i] and bearings[i] belong together.
            moving.push_back(i);
            bearings.push_back(std::move(angles));
        }
    }
    SpinFit fit;
    fit.movingPivots = moving.size();
    if (moving.empty())
        return fit;

    // One lag for all pivots: the least squares over a grid of lags, then finer.
    const auto squaresAt = [&](double lag) {
        // The lag is shared, while each pivot gets its own best rest bearing and rate for it.
        double squares = 0;
        for (size_t i = 0; i < moving.size(); ++i)
            squares += fitPivot(pivots[moving[i]], bearings[i], lag).squares;
        return squares;
    };
    constexpr double LongestLag = 2, Step = 0.005;
    // The coarse grid comes first because the squares may have more than one dip, and the
    // narrowing below would settle in whichever one it started in.
    double best = 0, bestSquares = squaresAt(0);
    for (double lag = Step; lag <= LongestLag; lag += Step) {
        const double squares = squaresAt(lag);
        if (squares < bestSquares) {
            best = lag;
            bestSquares = squares;
        }
    }
    double low = std::max(0.0, best - Step), high = best + Step;
    // Each round keeps 0.618 of the bracket, so 40 rounds leave far less of it than the lag's own
    // error.
    for (int i = 0; i < 40; ++i) {
        const double a = low + (high - low) * 0.382, b = low + (high - low) * 0.618;
        if (squaresAt(a) < squaresAt(b))
            high = b;
        else
            low = a;
    }
    const double lag = (low + high) / 2;

    size_t count = 0;
    for (const std::vector<double> &angles : bearings)
        count += angles.size();
    // A rest and a rate for each pivot, and the one lag: 4 pivots give 9.
    const size_t parameters = 2 * moving.size() + 1;
    const double variance =
        count > parameters ? squaresAt(lag) / double(count - parameters) : 0.0;
    // The lag's error from the curvature of the squares about their least.
    const double h = std::max(0.002, lag * 0.05);
    const double centre = std::max(lag, h);
    const double curvature =
        (squaresAt(centre + h) - 2 * squaresAt(centre) + squaresAt(centre - h)) / (h * h);
    // Near their least the squares grow as curvature / 2 * d * d, and one sd is the d that adds
    // one variance. Where the curve is flat the data do not fix the lag, and it gets itself as
    // uncertainty.
    fit.lag = Estimate{lag, curvature > 0 ? std::sqrt(2 * variance / curvature) : lag};

    // Each pivot's steady rate gives its wheel's speed; the residuals of the turning
    // bearing give the compass's noise; the turn after the brake, up to the next
    // pivot's rest, how far the wheel rolled.
    std::vector<double> duties[2], speeds[2], speedSds[2];
    std::vector<double> rolled[2], brakedSpeeds[2], restCounts[2];
    double turningSquares = 0;
    size_t turningCount = 0;
    // The standing wheel is the centre of the turn, so the moving one runs on a circle with the
    // wheel base as radius. At 12 cm a degree is 0.209 cm, and 100 degrees per second are 20.9
    // cm/s.
    const double cmPerDegree = model.wheelBaseCm * Pi / 180;
    for (size_t i = 0; i < moving.size(); ++i) {
        const Pivot &pivot = pivots[moving[i]];
        const PivotFit one = fitPivot(pivot, bearings[i], lag);
        // A motor's speed is taken in proportion to its voltage: read at 7.6 V for a reference of
        // 8 V, it is raised by 8 / 7.6. Without a battery reading it stays as measured.
        const double scale = cmPerDegree * (model.referenceV > 0 && pivot.batteryV > 0
                                                ? model.referenceV / pivot.batteryV
                                                : 1.0);
        const int wheel = pivot.leftWheel ? 0 : 1;
        duties[wheel].push_back(std::abs(pivot.duty));
        // Sizes only, so that the pivots forward and back lie on one line.
        speeds[wheel].push_back(std::abs(one.rate) * scale);
        speedSds[wheel].push_back(one.rateSd * scale);
        constexpr int BrakeDuty = 90; // from a speed that rolls far enough to measure
        // The last pivot has no later rest readings to show where it stopped.
        if (std::abs(pivot.duty) >= BrakeDuty && moving[i] + 1 < pivots.size()) {
            const double turning = pivot.end - pivot.start;
            // The bearing at the brake comes from the fitted curve, which is steadier than one
            // last reading.
            const double braked = one.rest + one.rate * lagCurve(turning, lag);
            std::vector<double> after;
            for (const Reading &reading : pivots[moving[i] + 1].bearings) {
                // The next pivot's raw readings are compared with an unwrapped angle, so whole
                // turns are taken out: 12 against 725 is -713, which leaves a roll of 7 degrees.
                if (reading.time < pivots[moving[i] + 1].start)
                    after.push_back(std::remainder(reading.value - braked, 360.0));
            }
            if (!after.empty()) {
                // The share of the steady speed reached at the brake: 1.2 s with a lag of 0.3 s
                // gives 0.98.
                const double rise = lag > 0 ? -std::expm1(-turning / lag) : 1.0;
                // On in the direction it turned; never back.
                const double on = mean(after) * (one.rate > 0 ? 1 : -1);
                rolled[wheel].push_back(std::max(0.0, on) * cmPerDegree);
                brakedSpeeds[wheel].push_back(std::abs(one.rate) * rise * cmPerDegree);
                restCounts[wheel].push_back(double(after.size()));
            }
        }
        for (size_t k = 0; k < pivot.bearings.size(); ++k) {
            const double since = pivot.bearings[k].time - pivot.start;
            // Rest readings are left out because RoundingVariance holds for a bearing that sweeps
            // across the whole steps, not for one that stands.
            if (since <= 0)
                continue;
            const double residual = bearings[i][k] - one.rest - one.rate * lagCurve(since, lag);
            turningSquares += residual * residual;
            ++turningCount;
        }
    }
    for (const int wheel : {0, 1}) {
        const std::optional<WheelFit> one =
            fitWheel(duties[wheel], speeds[wheel], mean(speedSds[wheel]));
        if (one)
            (wheel == 0 ? fit.left : fit.right) = *one;
    }
    // The profile has one dead band for both wheels. Half their difference is added to the error,
    // so wheels that disagree widen it: 10 and 14, each with an error of 1, give 12 with sqrt(0.5
    // + 4) = 2.1.
    if (fit.left.deadBand && fit.right.deadBand) {
        const Estimate &l = *fit.left.deadBand, &r = *fit.right.deadBand;
        const double half = (l.value - r.value) / 2;
        fit.deadBand = Estimate{(l.value + r.value) / 2,
                                std::sqrt((l.uncertainty * l.uncertainty
                                           + r.uncertainty * r.uncertainty) / 4
                                          + half * half)};
    } else if (fit.left.deadBand || fit.right.deadBand) {
        fit.deadBand = fit.left.deadBand ? fit.left.deadBand : fit.right.deadBand;
    }
    // Each pivot's rest and rate were fitted from these data and cost two readings. The test comes
    // first because the subtraction is unsigned.
    const size_t freedom = turningCount > 2 * moving.size() ? turningCount - 2 * moving.size() : 0;
    if (freedom > 0) {
        // Rounding is taken out again, as the noise wanted is the sensor's before it: a mean
        // square of 0.25 leaves 0.167, an sd of 0.41.
        const double sd =
            std::sqrt(std::max(0.0, turningSquares / double(freedom) - RoundingVariance));
        fit.compassNoise =
            Estimate{sd, std::max(sd, std::sqrt(RoundingVariance)) / std::sqrt(2.0 * double(freedom))};
    }
    // The brake's distance is the distance rolled from the top speed: it grows with the
    // square of the speed the brake came at. Its error is the larger of the scatter and
    // what the compass's noise and rounding leave of the rests' means.
    const double compassSd = fit.compassNoise ? fit.compassNoise->value : 0.0;
    std::vector<double> distances;
    double noiseSquares = 0;
    for (const int wheel : {0, 1}) {
        const WheelFit &one = wheel == 0 ? fit.left : fit.right;
        for (size_t k = 0; one.topSpeed && k < rolled[wheel].size(); ++k) {
            const double share = brakedSpeeds[wheel][k] / one.topSpeed->value;
            // A roll of 2 cm from 0.8 of the top speed becomes 2 / 0.64 = 3.1 cm.
            distances.push_back(rolled[wheel][k] / (share * share));
            const double error = std::sqrt((compassSd * compassSd + RoundingVariance)
                                           / restCounts[wheel][k])
                                 * cmPerDegree / (share * share);
            noiseSquares += error * error;
        }
    }
    if (!distances.empty()) {
        const double n = double(distances.size());
        const double middle = mean(distances);
        double scatter = 0;
        for (const double distance : distances)
            scatter += (distance - middle) * (distance - middle);
        // With one distance there is no scatter to see, and the noise alone gives the error.
        scatter = distances.size() > 1 ? std::sqrt(scatter / (n - 1) / n) : 0.0;
        fit.brakeDistance = Estimate{middle, std::max(scatter, std::sqrt(noiseSquares) / n)};
    }
    return fit;
}

SonarFit fitSonar(const std::vector<Reading> &readings)
{
    SonarFit fit;
    const size_t n = readings.size();
    fit.readings = n;
    constexpr size_t Fewest = 30;
    // Too few readings leave just their number in the fit, and the caller finds its estimates
    // empty.
    if (n < Fewest)
        return fit;

    // A missed echo stands far above the median of the 25 readings about it (the robot
    // moves a few cm meanwhile); a second look takes the median of the echoes alone,
    // for misses that came in a row.
    std::vector<bool> miss(n, false);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<size_t> kept;
        for (size_t i = 0; i < n; ++i) {
            if (!miss[i])
                kept.push_back(i);
        }
        constexpr size_t Window = 25;
        // The second pass may be left with fewer echoes than one window; the first pass's verdict
        // then stands.
        if (kept.size() < Window)
            break;
        std::vector<double> offMedian(n);
        size_t at = 0; // the first kept reading at or after i
        for (size_t i = 0; i < n; ++i) {
            while (at < kept.size() && kept[at] < i)
                ++at;
            // The window is centred on the reading and pushed inwards at both ends so that it
            // stays full: of 100 kept readings, number 50 gets 38 to 62, number 0 gets 0 to 24 and
            // number 99 gets 75 to 99.
            const size_t from = std::min(at > Window / 2 ? at - Window / 2 : 0,
                                         kept.size() - Window);
            std::vector<double> around;
            for (size_t j = from; j < from + Window; ++j)
                around.push_back(readings[kept[j]].value);
            // Taken for the readings marked as misses too, so that the second pass can change a
            // verdict either way.
            offMedian[i] = readings[i].value - median(around);
        }
        // At least 20 cm, and more for a noisy sonar: a spread of 4 cm gives 32. The test is
        // one-sided, since a missed echo reads too far.
        const double threshold = std::max(20.0, 8 * robustSd(offMedian));
        for (size_t i = 0; i < n; ++i)
            miss[i] = offMedian[i] > threshold;
    }
    std::vector<double> missed;
    std::vector<Reading> echoes;
    for (size_t i = 0; i < n; ++i) {
        if (miss[i])
            missed.push_back(readings[i].value);
        else
            echoes.push_back(readings[i]);
    }
    fit.misses = missed.size();
    const double chance = double(missed.size()) / double(n);
    // No miss in n readings does not prove a chance of 0, so 1 / n is given as the error. 3 misses
    // in 150 give 0.02 with an error of 0.011.
    fit.missChance = Estimate{chance, missed.empty() ? 1.0 / double(n)
                                                     : std::sqrt(chance * (1 - chance) / double(n))};
    if (!missed.empty())
        fit.range = Estimate{median(missed), 0.5}; // whole cm

    // The noise piece by piece: about a straight line in each piece of the drive.
    constexpr size_t Pieces = 6;
    // The remainder of the division, up to five echoes at the end, is not used.
    const size_t each = echoes.size() / Pieces;
    if (each < 10)
        return fit;
    std::vector<double> distances, sds;
    double sdError = 0;
    for (size_t piece = 0; piece < Pieces; ++piece) {
        std::vector<double> t, v;
        for (size_t i = piece * each; i < (piece + 1) * each; ++i) {
            t.push_back(echoes[i].time);
            v.push_back(echoes[i].value);
        }
        // Each piece gets its own line, which takes out the robot's approach and leaves the noise
        // at about one distance.
        std::optional<LineFit> line = fitLine(t, v);
        // Once more without the readings far off the line.
        std::vector<double> keptT, keptV;
        // If the first fit failed, nothing is kept, the second fails as well and the piece is
        // passed over.
        for (size_t i = 0; line && i < t.size(); ++i) {
            const double residual = v[i] - line->intercept - line->slope * t[i];
            if (std::abs(residual) <= 5 * std::max(line->residualSd, 0.5)) {
                keptT.push_back(t[i]);
                keptV.push_back(v[i]);
            }
        }
        line = fitLine(keptT, keptV);
        if (!line || line->count < 10)
            continue;
        const double sd =
            std::sqrt(std::max(0.0, line->residualSd * line->residualSd - RoundingVariance));
        // In metres, so that the slope of the growth below comes out in cm per metre.
        distances.push_back(mean(keptV) / 100);
        sds.push_back(sd);

        // The floor of 0.3 keeps a piece whose noise vanished under the rounding from claiming no
        // error.
        sdError += std::max(sd, 0.3) / std::sqrt(2.0 * double(line->count - 2));
    }
    if (sds.empty())
        return fit;
    sdError /= double(sds.size());
    // The noise is taken to grow in a straight line with distance: 0.5 cm at 0.5 m and 0.9 cm at
    // 1.3 m give 0.5 cm per metre and 0.25 cm at distance 0.
    const std::optional<LineFit> growth = fitLine(distances, sds, sdError);
    // One usable piece shows no growth, so the mean stands as the noise and noisePerM stays empty.
    if (!growth) {
        fit.noiseSd = Estimate{mean(sds), sdError};
        return fit;
    }
    fit.noiseSd = Estimate{std::max(0.0, growth->intercept), growth->interceptSd};
    fit.noisePerM = Estimate{std::max(0.0, growth->slope), growth->slopeSd};
    return fit;
}

LineSensorFit fitLineSensors(const std::vector<LineSample> &samples, double idealFloor,
                             double idealLine)
{
    // Every early return leaves lineSeen false, perhaps with the levels of some sensors already
    // set, so a caller must test it before using them.
    LineSensorFit fit;
    const size_t n = samples.size();
    std::vector<double> steps; // between consecutive readings on one level
    std::vector<double> gains, offsets;
    for (int sensor = 0; sensor < LineSensors; ++sensor) {
        std::vector<double> values;
        for (const LineSample &sample : samples)
            values.push_back(sample[size_t(sensor)]);
        if (values.empty())
            return fit;
        // The line covers well under half of the drive, so the median is a floor reading.
        const double low = median(values);
        const double high = *std::max_element(values.begin(), values.end());
        constexpr double LeastContrast = 100;
        if (high - low < LeastContrast)
            return fit;
        const double threshold = (low + high) / 2;
        // The longest run over the threshold is the crossing.
        size_t runStart = 0, runLength = 0;
        for (size_t i = 0; i < n;) {
            size_t j = i;
            while (j < n && values[j] > threshold)
                ++j;
            if (j - i > runLength) {
                runStart = i;
                runLength = j - i;
            }
            // Goes on past the reading that ended the run, which is known not to be over the
            // threshold.
            i = j + 1;
        }
        constexpr size_t ShortestRun = 4, FewestOnFloor = 10;
        if (runLength < ShortestRun)
            return fit;
        // Its middle half is over the line's middle; a run's length away from it on
        // each side is the bare floor.
        const size_t lineFrom = runStart + runLength / 4;
        // A run of 12 from reading 40 gives 43 to 48 as the line and, as floor, the readings
        // before 28 and from 64 on. What lies between is left out, as a sensor there sees line and
        // floor together.
        const size_t lineTo = runStart + runLength - runLength / 4;
        std::vector<double> onLine(values.begin() + long(lineFrom), values.begin() + long(lineTo));
        std::vector<bool> floor(n, false);
        std::vector<double> onFloor;
        for (size_t i = 0; i < n; ++i) {
            floor[i] = (i + runLength < runStart || i >= runStart + 2 * runLength)
                       && values[i] < threshold;
            if (floor[i])
                onFloor.push_back(values[i]);
        }
        if (onFloor.size() < FewestOnFloor)
            return fit;
        fit.floor[size_t(sensor)] = mean(onFloor);
        fit.line[size_t(sensor)] = mean(onLine);
        for (size_t i = lineFrom + 1; i < lineTo; ++i)
            steps.push_back(values[i] - values[i - 1]);
        for (size_t i = 1; i < n; ++i) {
            // Both neighbours must be floor, so that the gap at the line is not taken for a step.
            if (floor[i] && floor[i - 1])
                steps.push_back(values[i] - values[i - 1]);
        }
        // The sensor is modelled as gain * ideal + offset. With ideals of 100 and 900, levels of
        // 120 and 840 give a gain of 720 / 800 = 0.9 and an offset of 840 - 810 = 30.
        const double gain = (fit.line[size_t(sensor)] - fit.floor[size_t(sensor)])
                            / (idealLine - idealFloor);
        gains.push_back(gain);
        offsets.push_back(fit.line[size_t(sensor)] - idealLine * gain);
    }
    fit.lineSeen = true;

    // The noise from the steps between readings, which the floor's slow change from place
    // to place hardly touches; a step across the line's edge is left out.
    const double wide = std::max(3.0, 6 * robustSd(steps));
    double squares = 0;
    size_t count = 0;
    for (const double step : steps) {
        if (std::abs(step) <= wide) {
            squares += step * step;
            ++count;
        }
    }
    if (count > 0) {
        // A step is the difference of two readings and has twice the variance of one, hence the
        // half. A mean square of 10 gives 5 - 0.083, an sd of 2.2.
        const double sd = std::sqrt(std::max(0.0, squares / double(count) / 2 - RoundingVariance));
        fit.noiseSd = Estimate{sd, std::max(sd, 0.3) / std::sqrt(double(count))};
    }
    // Gains are compared with their own mean, so a brightness common to all sensors does not count
    // as spread: 0.9 and 1.1 become -10 and +10 percent.
    const double meanGain = mean(gains);
    std::vector<double> percents;
    for (const double gain : gains)
        percents.push_back(100 * (gain / meanGain - 1));
    fit.gainSpreadPercent = uniformSpread(percents);
    fit.offsetSpread = uniformSpread(offsets);
    return fit;
}

} // namespace Calibration
