// SPDX-License-Identifier: GPL-3.0-or-later
// The fits of rovanta calibrate on synthetic readings made from known values: the
// least squares and the other helpers, the pivots (a bearing that wraps past north, a
// duty inside the dead band), the sonar (missed echoes, a run of them at the start) and
// the line sensors (their levels, and no line at all).
#include "calibration.h"

#include <QtTest>

#include <cmath>
#include <random>

using namespace Calibration;

namespace {

constexpr double WheelBase = 12;
constexpr double Pi = 3.14159265358979323846;

// The bearing's growth after a step of the duty, per unit of the steady rate.
double lagged(double since, double lag)
{
    return since <= 0 ? 0 : since - lag * (1 - std::exp(-since / lag));
}

} // namespace

class TestCalibration : public QObject
{
    Q_OBJECT

private slots:
    void lineFit_data();
    void lineFit();
    void helpers();
    void spin();
    void sonar();
    void lineSensors();
};

void TestCalibration::lineFit_data()
{
    QTest::addColumn<std::vector<double>>("x");
    QTest::addColumn<std::vector<double>>("y");
    QTest::addColumn<double>("ySd");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<double>("intercept");
    QTest::addColumn<double>("slope");
    QTest::addColumn<double>("slopeSd");

    using V = std::vector<double>;
    QTest::newRow("on the line") << V{0, 1, 2, 3} << V{1, 3, 5, 7} << 0.0 << true << 1.0 << 2.0
                                 << 0.0;
    // Two points say nothing of the scatter: the slope's error comes from each y's.
    QTest::newRow("two points") << V{0, 2} << V{1, 5} << 0.5 << true << 1.0 << 2.0
                                << 0.5 / std::sqrt(2.0);
    // Residuals +1 -1 -1 +1 about y = 2: a variance of 4 / 2, over sxx = 5.
    QTest::newRow("scattered") << V{0, 1, 2, 3} << V{3, 1, 1, 3} << 0.0 << true << 2.0 << 0.0
                               << std::sqrt(2.0 / 5);
    QTest::newRow("one x") << V{1, 1, 1} << V{1, 2, 3} << 0.0 << false << 0.0 << 0.0 << 0.0;
    QTest::newRow("one point") << V{1} << V{1} << 0.0 << false << 0.0 << 0.0 << 0.0;
}

void TestCalibration::lineFit()
{
    QFETCH(std::vector<double>, x);
    QFETCH(std::vector<double>, y);
    QFETCH(double, ySd);
    QFETCH(bool, fits);
    QFETCH(double, intercept);
    QFETCH(double, slope);
    QFETCH(double, slopeSd);

    const std::optional<LineFit> fit = fitLine(x, y, ySd);
    QCOMPARE(bool(fit), fits);
    if (!fit)
        return;
    QCOMPARE(fit->intercept + 1, intercept + 1);
    QCOMPARE(fit->slope + 1, slope + 1);
    QCOMPARE(fit->slopeSd + 1, slopeSd + 1);
}

void TestCalibration::helpers()
{
    QCOMPARE(median({3, 1, 2}), 2.0);
    QCOMPARE(median({4, 1, 3, 2}), 2.5);
    QCOMPARE(unwrapDegrees({350, 355, 2, 10}), (std::vector<double>{350, 355, 362, 370}));
    QCOMPARE(unwrapDegrees({5, 358, 350}), (std::vector<double>{5, -2, -10}));
    // Eight values spread evenly over -0.7..0.7: 9/7 of half their range.
    std::vector<double> values;
    for (int i = 0; i < 8; ++i)
        values.push_back(-0.7 + 0.2 * i);
    const std::optional<Estimate> spread = uniformSpread(values);
    QVERIFY(spread);
    QCOMPARE(spread->value, 0.9);
    QCOMPARE(spread->uncertainty, 0.9 * std::sqrt(2.0 / 70));
    QVERIFY(!uniformSpread({1}));
}

// Pivots made by the model: each wheel's speed from its dead band to its top speed,
// the lag, a battery above the voltage the speeds are given at, a brake that rolls on
// with the square of the speed, and a compass with noise rounded to whole degrees,
// starting near north so that it wraps.
void TestCalibration::spin()
{
    const double tops[2] = {22, 29}, band = 12, lag = 0.12, noise = 1, volts = 8.0;
    const double brake = 2; // cm from the top speed
    const double reference = 7.4;
    std::mt19937 random(7);
    std::normal_distribution<double> normal(0, noise);
    std::vector<Pivot> pivots;
    double clock = 0, bearing = 355;
    for (const int wheel : {0, 1}) {
        for (const int duty : {100, -100, 60, -60, 35, -35, 10}) {
            Pivot pivot;
            pivot.leftWheel = wheel == 0;
            pivot.duty = duty;
            pivot.batteryV = volts;
            pivot.start = clock + 0.2;
            pivot.end = pivot.start + 0.8;
            const double speed = std::abs(duty) <= band
                                     ? 0
                                     : tops[wheel] * (std::abs(duty) - band) / (100 - band)
                                           * volts / reference;
            // Degrees per second; the left wheel forward turns clockwise, the right
            // anticlockwise.
            const double rate = (duty > 0 ? 1 : -1) * (wheel == 0 ? 1 : -1) * speed / WheelBase
                                * 180 / Pi;
            for (double t = clock; t < pivot.end; t += 0.009) {
                const double truth = bearing + rate * lagged(t - pivot.start, lag);
                const double read = std::fmod(std::round(truth + normal(random)) + 720, 360);
                pivot.bearings.push_back({t, read});
            }
            const double braked = speed * (1 - std::exp(-(pivot.end - pivot.start) / lag));
            const double rolled = brake * std::pow(braked / tops[wheel], 2);
            bearing += rate * lagged(pivot.end - pivot.start, lag)
                       + (rate > 0 ? 1 : -1) * rolled / WheelBase * 180 / Pi;
            clock = pivot.end + 0.3;
            pivots.push_back(pivot);
        }
    }
    const SpinFit fit = fitSpin(pivots, {WheelBase, reference});
    QCOMPARE(fit.movingPivots, size_t(12)); // all but the duty of 10, inside the dead band
    QVERIFY(fit.left.topSpeed && fit.right.topSpeed && fit.deadBand && fit.lag
            && fit.compassNoise && fit.brakeDistance);
    QVERIFY2(std::abs(fit.left.topSpeed->value - tops[0]) < 0.02 * tops[0],
             qPrintable(QString::number(fit.left.topSpeed->value)));
    QVERIFY2(std::abs(fit.right.topSpeed->value - tops[1]) < 0.02 * tops[1],
             qPrintable(QString::number(fit.right.topSpeed->value)));
    QVERIFY2(std::abs(fit.deadBand->value - band) < 1, qPrintable(QString::number(fit.deadBand->value)));
    QVERIFY2(std::abs(fit.lag->value - lag) < 0.1 * lag, qPrintable(QString::number(fit.lag->value)));
    QVERIFY2(std::abs(fit.compassNoise->value - noise) < 0.1 * noise,
             qPrintable(QString::number(fit.compassNoise->value)));
    QVERIFY2(std::abs(fit.brakeDistance->value - brake) < 0.1 * brake,
             qPrintable(QString::number(fit.brakeDistance->value)));
}

// A drive from 100 to 20 cm of a wall, with noise that grows with the distance, missed
// echoes here and there and four in a row at the start.
void TestCalibration::sonar()
{
    const double near = 1, perMetre = 2, range = 400;
    std::mt19937 random(3);
    std::normal_distribution<double> normal(0, 1);
    std::uniform_real_distribution<double> chance(0, 1);
    std::vector<Reading> readings;
    size_t misses = 0;
    for (int i = 0; i < 900; ++i) {
        const double t = i * 0.009;
        const double distance = 100 - 10 * t;
        const bool missed = i < 4 || chance(random) < 0.05;
        misses += missed ? 1 : 0;
        const double value = std::round(distance + normal(random) * (near + perMetre * distance / 100));
        readings.push_back({t, missed ? range : value});
    }
    const SonarFit fit = fitSonar(readings);
    QCOMPARE(fit.readings, size_t(900));
    QCOMPARE(fit.misses, misses);
    QVERIFY(fit.range && fit.missChance && fit.noiseSd && fit.noisePerM);
    QCOMPARE(fit.range->value, range);
    QCOMPARE(fit.missChance->value, double(misses) / 900);
    QVERIFY2(std::abs(fit.noiseSd->value - near) < 0.2 * near,
             qPrintable(QString::number(fit.noiseSd->value)));
    QVERIFY2(std::abs(fit.noisePerM->value - perMetre) < 0.3 * perMetre,
             qPrintable(QString::number(fit.noisePerM->value)));
}

// Eight sensors with their own gains and offsets crossing a line 4 cm wide at 10 cm/s.
void TestCalibration::lineSensors()
{
    const double gains[8] = {0.92, 1.05, 1.0, 0.97, 1.08, 0.95, 1.02, 1.1};
    const double offsets[8] = {-20, 10, 25, -5, 0, 15, -25, 5};
    const double noise = 5;
    std::mt19937 random(5);
    std::normal_distribution<double> normal(0, noise);
    for (const bool withLine : {true, false}) {
        std::vector<LineSample> samples;
        for (double x = -20; x < 20; x += 0.12) {
            // Dark within the line, fading over the last centimetre past its edges.
            const double cover = withLine ? std::clamp(2.5 - std::abs(x), 0.0, 1.0) : 0.0;
            LineSample sample;
            for (int i = 0; i < 8; ++i)
                sample[size_t(i)] = std::round((100 + 800 * cover) * gains[i] + offsets[i]
                                               + normal(random));
            samples.push_back(sample);
        }
        const LineSensorFit fit = fitLineSensors(samples, 100, 900);
        QCOMPARE(fit.lineSeen, withLine);
        if (!withLine)
            continue;
        for (int i = 0; i < 8; ++i) {
            QVERIFY(std::abs(fit.floor[size_t(i)] - (100 * gains[i] + offsets[i])) < 2);
            QVERIFY(std::abs(fit.line[size_t(i)] - (900 * gains[i] + offsets[i])) < 4);
        }
        QVERIFY(fit.noiseSd && fit.offsetSpread && fit.gainSpreadPercent);
        QVERIFY2(std::abs(fit.noiseSd->value - noise) < 0.1 * noise,
                 qPrintable(QString::number(fit.noiseSd->value)));
        // The gains span 0.92..1.1 about their mean, the offsets -25..25.
        QVERIFY(std::abs(fit.offsetSpread->value - 25 * 9 / 7.0) < 3);
        QVERIFY(std::abs(fit.gainSpreadPercent->value - 9 * 9 / 7.0 / 1.011) < 1);
    }
}

QTEST_GUILESS_MAIN(TestCalibration)
#include "tst_calibration.moc"
