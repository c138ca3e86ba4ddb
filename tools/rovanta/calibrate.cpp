// SPDX-License-Identifier: GPL-3.0-or-later
// "rovanta calibrate": the script that the robot drives, the asking before each step,
// and the profile written from the fits. The fits themselves are in calibration.cpp.
#include "calibrate.h"

#include "calibration.h"
#include "cli.h"

#include "rovanta/sim/profile.h"

#include <rovanta/robot.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace RovantaCli {

namespace {

using Calibration::Estimate;
using Calibration::Reading;

// The robot's wheels are 12 cm apart: a pivot's turning rate gives the wheel's speed.
constexpr double WheelBaseCm = 12;
// What an ideal line sensor reads on the bare floor and over a line.
constexpr double IdealFloor = 100, IdealLine = 900;

// The pivots' duties, from full down into the dead band. The first pair is held long
// enough for a slow motor; the others for as long as the lag it shows asks.
constexpr int PivotDuties[] = {100, 65, 40, 25, 15};
constexpr double FirstPivotSeconds = 1.2;
// Bounds on how long a pivot is held once the lag is known. A lag of 0.05 s asks for 0.3 + 4 *
// 0.05 = 0.5 s and gets 0.6; a lag of 0.4 s asks for 1.9 s and gets 1.6.
constexpr double ShortestPivot = 0.6, LongestPivot = 1.6;
constexpr double SettleSeconds = 0.25; // after a brake, before the rest readings
// Readings at rest open a pivot and serve twice: as its own rest bearing, and as the place where
// the roll of the pivot before it ended. sonar() uses the same time to look at the wall before it
// moves.
constexpr double RestSeconds = 0.2;
constexpr double LineSpeed = 10;     // cm/s
constexpr double LineDistance = 40;  // cm
constexpr double WallSpeed = 10;     // cm/s
constexpr double WallStop = 20;      // cm left to the wall
// Ends the drive when the sonar does not show the stop distance: 14 s at 10 cm/s is about 140 cm.
constexpr double WallLongest = 14;   // s

// A signal came: the script ends, the robot braked.
struct Stopped
{
    // The signal's number, which calibrate() adds to SignalBase for the exit status.
    int signal;
};

// Why a value the script does not measure keeps the typical robot's.
const std::map<std::string, std::string> &unmeasured()
{
    // whyNot() looks here after the skipped steps, so a key may stand both here and in a step's
    // keys: sonar_range_cm gets this reason when the sonar step ran without a missed echo.
    static const std::map<std::string, std::string> reasons = {
        {"top_speed_at_battery_v", "the voltage the top speeds are given at"},
        {"speed_battery_share", "a motor's speed taken in proportion to its voltage"},
        {"wall_friction", "needs a drive along a wall"},
        {"floor_brightness_spread_counts", "needs a drive over much of the floor"},
        {"sonar_beam_width_deg", "needs a wall at a slant"},
        {"sonar_range_cm", "no missed echo was seen"},
        {"compass_offset_deg", "needs a true north"},
        {"compass_drift_deg_per_min", "too slow to see in a short script"},
        {"obstacle_reach_cm", "not measured"},
        {"obstacle_reach_spread_cm", "not measured"},
    };
    return reasons;
}

// The value with as many decimals as its uncertainty's first digit needs.
int decimalsFor(double uncertainty)
{
    // Written as a negation so that NaN goes this way along with 0, as neither has a usable
    // logarithm.
    if (!(uncertainty > 0))
        return 3;
    // An uncertainty of 0.04 has the logarithm -1.4, floored to -2, so 2 decimals; 0.5 gives 1,
    // and 20 gives -1, raised to 0.
    return std::clamp(int(-std::floor(std::log10(uncertainty))), 0, 4);
}

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Step holds a pointer to a member of Script, so the class's name must be known first.
class Script;

struct Step
{
    const char *title;
    const char *what;              // what the robot does, and the room it needs
    // Spelled as in the profile's JSON, because whyNot() compares them with its keys.
    std::vector<std::string> keys; // what it measures: the typical robot's if skipped
    void (Script::*run)();
};

class Script
{
public:
    Script(rovanta::Robot &robot, const CalibrateSettings &settings, std::istream &in,
           std::ostream &out, std::ostream &err, const std::function<int()> &stopSignal)
        : m_robot(robot), m_settings(settings), m_in(in), m_out(out), m_err(err),
          m_stopSignal(stopSignal)
    {
    }

    // Meant for one call per object: the battery's points, the skipped titles and the fitted
    // values gather in members that nothing clears.
    int run();

private:
    enum class Answer { Go, Skip, Stop };

    static const std::vector<Step> &steps();

    // Leaves by an exception that passes through the step and run() to calibrate(), which brakes.
    // A loop that runs while the motors turn must call it on each pass.
    void check() const
    {
        if (const int signal = m_stopSignal())
            throw Stopped{signal};
    }
    double now() const { return m_robot.time(); }
    void wait(double seconds);
    // A reading's time is the middle of the call that fetched it: asked at 2.00 s and answered at
    // 2.04 s, it counts as 2.02 s. The caller must take `before` ahead of the read.
    Reading timed(double value, double before) const { return {(before + now()) / 2, value}; }
    Answer ask();

    Calibration::Pivot pivot(bool leftWheel, int duty, double seconds);
    void spin();
    std::pair<int, int> straightDuties(double speed) const;
    void line();
    void sonar();

    void fitted(const std::string &key, const std::optional<Estimate> &estimate);
    void printFits();
    [[nodiscard]] std::string whyNot(const std::string &key) const;
    int writeProfile();

    // The robot, settings, streams and stop check are held by reference and must outlive the
    // script.
    rovanta::Robot &m_robot;
    const CalibrateSettings &m_settings;
    std::istream &m_in;
    std::ostream &m_out;
    std::ostream &m_err;
    const std::function<int()> &m_stopSignal;

    // Read once in run(), before a motor turns; straightDuties() scales speeds by it and
    // printFits() takes it as the battery at no load.
    double m_restV = 0;
    // Filled in pairs by pivot(), so that entry i of one belongs to entry i of the other.
    std::vector<double> m_loads, m_volts; // the battery under each pivot's load
    // Empty when the step did not run. A step that ran and found little leaves a fit whose own
    // estimates are empty.
    std::optional<Calibration::SpinFit> m_spin;
    std::optional<Calibration::LineSensorFit> m_lines;
    std::optional<Calibration::SonarFit> m_sonar;
    std::vector<std::string> m_skipped;
    // The fitted values, rounded as printed.
    std::map<std::string, double> m_values;
};

const std::vector<Step> &Script::steps()
{
    // The order matters: the spin's fit sets the duties of both drives, and the sonar's drive goes
    // on from where the line's ended.
    static const std::vector<Step> table = {
        {"spin",
         "The robot pivots on its left wheel, then on its right, forward and back again,\n"
         "at duties from 100 down to 15, reading its compass (about 20 s, more for a slow\n"
         "motor). It needs a clear circle 50 cm across about it, with no magnet or steel\n"
         "near, and comes back to about where it started.",
         {"left_top_speed_cm_s", "right_top_speed_cm_s", "motor_dead_band_percent",
          "motor_time_constant_s", "compass_noise_sd_deg", "battery_sag_v",
          "brake_distance_cm"},
         &Script::spin},
        {"line",
         "The robot drives straight ahead at 10 cm/s for 40 cm, reading its line sensors\n"
         "as it crosses a line (about 5 s). It needs a dark line at least 2.5 cm wide\n"
         "across its path, at right angles, 10 to 25 cm ahead of its front, on plain floor.",
         {"line_noise_sd_counts", "line_offset_spread_counts", "line_gain_spread_percent"},
         &Script::line},
        {"sonar",
         "The robot drives on at 10 cm/s toward the wall ahead, reading its sonar, until\n"
         "it is 20 cm from it (about 9 s, at most 14 s). It needs a flat wall or board, at\n"
         "least 60 cm wide, square across its path and 1.2 to 1.6 m from where it started,\n"
         "with nothing else in the way.",
         {"sonar_noise_sd_cm", "sonar_noise_sd_per_m_cm", "sonar_miss_chance",
          "sonar_range_cm"},
         &Script::sonar},
    };
    return table;
}

void Script::wait(double seconds)
{
    // The end is fixed first and the time left is taken from the clock on each pass, so that
    // sleeps that run over do not add up. Sleeping at most 0.05 s at a time bounds how long a
    // signal waits for check().
    const double until = now() + seconds;
    for (double left = seconds; left > 0; left = until - now()) {
        check();
        m_robot.sleep(std::min(left, 0.05));
    }
}

Script::Answer Script::ask()
{
    if (!m_settings.ask)
        return Answer::Go;
    for (;;) {
        m_out << "Enter to go on, s to skip this step, q to stop: " << std::flush;
        std::string answer;
        // The end of the input counts as q; without this the loop would ask for ever.
        if (!std::getline(m_in, answer)) {
            check(); // Ctrl+C while waiting for the answer
            m_out << "(no more input)\n";
            return Answer::Stop;
        }
        // Blanks and the carriage return of a Windows line end are dropped, so that " s\r" is read
        // as "s".
        answer.erase(std::remove_if(answer.begin(), answer.end(),
                                    [](char c) { return c == ' ' || c == '\t' || c == '\r'; }),
                     answer.end());
        if (answer.empty())
            return Answer::Go;
        if (answer == "s" || answer == "S")
            return Answer::Skip;
        if (answer == "q" || answer == "Q")
            return Answer::Stop;
        m_out << "Please answer with Enter, s or q.\n";
    }
}

// One pivot: the compass at rest, then while one wheel turns at the duty, until the brake.
Calibration::Pivot Script::pivot(bool leftWheel, int duty, double seconds)
{
    Calibration::Pivot pivot;
    pivot.leftWheel = leftWheel;
    pivot.duty = duty;
    // Lets the roll after the previous brake end before the rest readings, since fitSpin()
    // compares these with the bearing at that brake.
    wait(SettleSeconds);
    for (const double restEnd = now() + RestSeconds; now() < restEnd;) {
        check();
        const double before = now();
        pivot.bearings.push_back(timed(m_robot.compass().bearing, before));
    }
    // One wheel is driven and the other gets 0, so the robot turns about the standing wheel with
    // the wheel base as radius. A negative duty turns it back.
    m_robot.motors(leftWheel ? duty : 0, leftWheel ? 0 : duty);
    // Divides the readings: fitSpin() takes those up to here as rest and the later ones as
    // turning.
    pivot.start = now();
    while (now() < pivot.start + seconds) {
        check();
        // The battery is read past the pivot's half, when the motor has had time to speed up: from
        // 0.6 s on in a pivot of 1.2 s.
        if (!(pivot.batteryV > 0) && now() >= pivot.start + seconds / 2) {
            pivot.batteryV = m_robot.battery();
            // The load counts as 1 with both wheels at full duty, so one wheel at 100 is 0.5 and
            // at 40 is 0.2. The sign is dropped because driving back loads the battery too.
            m_loads.push_back(std::abs(duty) / 200.0);
            m_volts.push_back(pivot.batteryV);
            // Back to the time limit and the stop check, as the battery's read took time as well.
            continue;
        }
        const double before = now();
        pivot.bearings.push_back(timed(m_robot.compass().bearing, before));
    }
    m_robot.brake();
    // fitSpin() works out the bearing at this moment from its curve, and measures the roll from
    // there.
    pivot.end = now();
    return pivot;
}

// Whether a pivot turned the robot, from its first and last few bearings.
bool turned(const Calibration::Pivot &pivot)
{
    std::vector<double> raw;
    for (const Reading &reading : pivot.bearings)
        raw.push_back(reading.value);
    // Unwrapped first, since a pivot across north would otherwise seem to jump by almost 360
    // degrees.
    const std::vector<double> angles = Calibration::unwrapDegrees(raw);
    constexpr size_t Few = 5;
    // With fewer than 10 readings the first five and the last five would overlap. Such a pivot
    // counts as not turned, and spin() leaves out the way back.
    if (angles.size() < 2 * Few)
        return false;
    // A median of five is not carried off by one or two stray bearings, as a mean would be.
    const double first = Calibration::median({angles.begin(), angles.begin() + Few});
    const double last = Calibration::median({angles.end() - Few, angles.end()});
    return std::abs(last - first) > 3;
}

void Script::spin()
{
    Calibration::SpinModel model;
    model.wheelBaseCm = WheelBaseCm;
    // fitSpin() brings the wheel speeds to this voltage, so that they can stand in the profile
    // beside the typical robot's.
    model.referenceV = RobotSim::loadProfile("typical").profile->topSpeedAtBatteryV;
    std::vector<Calibration::Pivot> pivots;
    double seconds = FirstPivotSeconds;
    for (const bool leftWheel : {true, false}) {
        for (const int duty : PivotDuties) {
            // The pivots must stay in the order driven, because fitSpin() finds how far one rolled
            // from the rest readings of the next.
            pivots.push_back(pivot(leftWheel, duty, seconds));
            // Back again on the same wheel, to where it started.
            if (turned(pivots.back()))
                pivots.push_back(pivot(leftWheel, -duty, seconds));
            // Holds after the left wheel's first duty, whose one or two pivots show the lag. The
            // hold found here then serves the right wheel too.
            if (pivots.size() <= 2) {
                const std::optional<Estimate> lag = Calibration::fitSpin(pivots, model).lag;
                // Four lags bring a motor to about 98 % of its steady speed: a lag of 0.2 s gives
                // 0.3 + 0.8 = 1.1 s. When nothing turned there is no lag, and 0.3 s is raised to
                // ShortestPivot.
                seconds = std::clamp(0.3 + 4 * (lag ? lag->value : 0.0), ShortestPivot,
                                     LongestPivot);
            }
        }
    }
    wait(SettleSeconds);
    // Fitted anew from all the pivots; the earlier fit only set the hold.
    m_spin = Calibration::fitSpin(pivots, model);
}

// The duties that drive both wheels at `speed`: from the spin's fit, else the typical
// robot's.
std::pair<int, int> Script::straightDuties(double speed) const
{
    const RobotSim::RobotProfile typical = *RobotSim::loadProfile("typical").profile;
    const double volts = m_restV > 0 ? m_restV : typical.batteryStartV;
    const auto duty = [&](const Calibration::WheelFit *wheel, double top) {
        double band = typical.motorDeadBandPercent;
        // Top speed and dead band come from one fitted line, so they are taken as a pair, or both
        // left as the typical robot's.
        if (wheel && wheel->topSpeed && wheel->deadBand) {
            top = wheel->topSpeed->value;
            band = wheel->deadBand->value;
        }
        // The top speed belongs to the reference voltage and is scaled to the battery's own: at
        // 7.2 V against 8 V, 30 cm/s becomes 27.
        top *= volts / typical.topSpeedAtBatteryV;
        // Speed is taken to rise in a straight line from 0 at the dead band to the top speed at
        // duty 100. With a band of 10 and a top of 30 cm/s, 10 cm/s needs 10 + 90 / 3 = 40. The
        // least top speed of 1 keeps the division finite.
        const double value = band + (100 - band) * speed / std::max(top, 1.0);
        return int(std::lround(std::clamp(value, 0.0, 100.0)));
    };
    return {duty(m_spin ? &m_spin->left : nullptr, typical.leftTopSpeedCmS),
            duty(m_spin ? &m_spin->right : nullptr, typical.rightTopSpeedCmS)};
}

void Script::line()
{
    const auto [left, right] = straightDuties(LineSpeed);
    std::vector<Calibration::LineSample> samples;
    m_robot.motors(left, right);
    // The distance is kept by time, 40 / 10 = 4 s, so it is only as exact as the duties.
    for (const double end = now() + LineDistance / LineSpeed; now() < end;) {
        check();
        const rovanta::LineValues values = m_robot.lines();
        Calibration::LineSample sample;
        std::copy(values.begin(), values.end(), sample.begin());
        // Samples carry no time: fitLineSensors() counts readings as if they were evenly spaced,
        // so nothing slow should be added on some passes only.
        samples.push_back(sample);
    }
    m_robot.brake();
    wait(SettleSeconds);
    m_lines = Calibration::fitLineSensors(samples, IdealFloor, IdealLine);
}

void Script::sonar()
{
    std::vector<double> recent;
    for (const double restEnd = now() + RestSeconds; now() < restEnd;) {
        check();
        recent.push_back(m_robot.sonar());
    }
    // The drive needs at least 10 cm of way before its stop distance. An empty list has the median
    // 0 and ends here as well.
    if (Calibration::median(recent) <= WallStop + 10) {
        m_out << "The wall is too near: the sonar reads " << Calibration::median(recent)
              << " cm.\n";
        // An empty fit rather than none: printFits() then reports 0 readings, and the step does
        // not pass for a skipped one.
        m_sonar = Calibration::SonarFit{};
        return;
    }
    const auto [left, right] = straightDuties(WallSpeed);
    // The readings count once the speed has settled after its lag.
    const double lag = m_spin && m_spin->lag ? m_spin->lag->value : 0.1;
    std::vector<Reading> readings;
    m_robot.motors(left, right);
    const double start = now();
    // A lag of 0.1 s gives the least wait of 0.5 s, a lag of 0.2 s gives 0.8 s.
    const double steady = start + std::max(0.5, 4 * lag);
    // The rest readings go, so that the stop below is judged on readings from the drive.
    recent.clear();
    while (now() < start + WallLongest) {
        check();
        const double before = now();
        const Reading reading = timed(m_robot.sonar(), before);
        // Readings from the speeding up stay out of the fit, which expects a straight line of
        // distance over time, but they still count for the stop.
        if (reading.time >= steady)
            readings.push_back(reading);
        recent.push_back(reading.value);
        constexpr size_t Few = 5;
        // The median of the last five keeps one false near reading from ending the drive, and one
        // missed echo from hiding the wall.
        if (recent.size() >= Few
            && Calibration::median({recent.end() - Few, recent.end()}) <= WallStop)
            break;
    }
    m_robot.brake();
    wait(SettleSeconds);
    m_sonar = Calibration::fitSonar(readings);
}

// A key and room after it for its value, so that the values stand in one column.
std::string keyColumn(const std::string &key)
{
    std::string text = "  " + key;
    // Values start at column 34; a key too long for that still gets one space after it.
    text.resize(std::max<size_t>(text.size() + 1, 34), ' ');
    return text;
}

void Script::fitted(const std::string &key, const std::optional<Estimate> &estimate)
{
    // A key without an estimate stays out of m_values, which is how writeProfile() knows to take
    // the typical robot's value.
    if (!estimate)
        return;
    const int decimals = decimalsFor(estimate->uncertainty);
    // Read back from the printed text, so that the file holds the number the user saw: 31.2376
    // with an uncertainty of 0.04 becomes 31.24.
    const double value = std::stod(fixed(estimate->value, decimals));
    m_values[key] = value;
    m_out << keyColumn(key) << fixed(value, decimals) << " \xc2\xb1 "
          << fixed(estimate->uncertainty, decimals) << '\n';
}

void Script::printFits()
{
    m_out << "\nFitted values, each with its standard uncertainty:\n";
    if (m_spin) {
        fitted("left_top_speed_cm_s", m_spin->left.topSpeed);
        fitted("right_top_speed_cm_s", m_spin->right.topSpeed);
        fitted("motor_dead_band_percent", m_spin->deadBand);
        fitted("motor_time_constant_s", m_spin->lag);
        fitted("compass_noise_sd_deg", m_spin->compassNoise);
        fitted("brake_distance_cm", m_spin->brakeDistance);
    }
    // The battery is read directly and not fitted; the 0.01 V given as its uncertainty makes it
    // print with two decimals.
    fitted("battery_start_v", Estimate{m_restV, 0.01});
    if (m_spin) {
        // The battery under each pivot's load, and at rest.
        m_loads.push_back(0);
        // This adds to the members themselves, so calling printFits() again would count the rest
        // point twice.
        m_volts.push_back(m_restV);
        // The voltage falls as the load grows, so the sag is the slope with its sign turned: 8.0 V
        // at rest and 7.7 V at load 0.5 give a slope of -0.6 and a sag of 0.6 V. A rising line
        // counts as no sag.
        if (const auto line = Calibration::fitLine(m_loads, m_volts, 0.005))
            fitted("battery_sag_v", Estimate{std::max(0.0, -line->slope), line->slopeSd});
    }
    if (m_lines) {
        fitted("line_noise_sd_counts", m_lines->noiseSd);
        fitted("line_offset_spread_counts", m_lines->offsetSpread);
        fitted("line_gain_spread_percent", m_lines->gainSpreadPercent);
    }
    if (m_sonar) {
        fitted("sonar_noise_sd_cm", m_sonar->noiseSd);
        fitted("sonar_noise_sd_per_m_cm", m_sonar->noisePerM);
        fitted("sonar_miss_chance", m_sonar->missChance);
        fitted("sonar_range_cm", m_sonar->range);
    }
    if (m_spin && m_spin->left.deadBand && m_spin->right.deadBand)
        m_out << "  (the dead band is the mean of the left wheel's "
              << fixed(m_spin->left.deadBand->value, 1) << " and the right wheel's "
              << fixed(m_spin->right.deadBand->value, 1) << ")\n";
    // The levels are filled in sensor by sensor, so they may be printed only when lineSeen says
    // that all were found.
    if (m_lines && m_lines->lineSeen) {
        m_out << "  (the line sensors, left to right, read on the floor";
        for (const double level : m_lines->floor)
            m_out << ' ' << fixed(level, 0);
        m_out << " and over the line";
        for (const double level : m_lines->line)
            m_out << ' ' << fixed(level, 0);
        m_out << ")\n";
    } else if (m_lines) {
        m_out << "  (no line was seen by every line sensor)\n";
    }
    if (m_sonar)
        m_out << "  (" << m_sonar->misses << " missed echoes in " << m_sonar->readings
              << " sonar readings)\n";
}

// Why a key was not fitted: its step was skipped, the script does not measure it, or
// its fit found too little.
std::string Script::whyNot(const std::string &key) const
{
    for (const Step &step : steps()) {
        const std::string title = step.title;
        // Skipped steps are looked at first, so that a skipped sonar step is not reported as one
        // without missed echoes.
        if (std::find(step.keys.begin(), step.keys.end(), key) != step.keys.end()
            && std::find(m_skipped.begin(), m_skipped.end(), title) != m_skipped.end())
            return "the " + title + " step was skipped";
    }
    const auto reason = unmeasured().find(key);
    return reason != unmeasured().end() ? reason->second : "could not be fitted";
}

// The typical robot with the fitted values, its keys in the canonical order.
int Script::writeProfile()
{
    const RobotSim::RobotProfile typical = *RobotSim::loadProfile("typical").profile;
    // The typical robot's JSON gives both the set of keys and their order. It has to be
    // ordered_json, as the plain json type sorts keys by name.
    const nlohmann::ordered_json canonical =
        nlohmann::ordered_json::parse(RobotSim::profileToJson(typical));
    const std::string name =
        m_settings.name.empty() ? profileNameFor(m_settings.outPath) : m_settings.name;
    nlohmann::ordered_json values;
    std::string kept;
    m_out << "\nNot determined, written as the typical robot's values:\n";
    for (const auto &item : canonical.items()) {
        const std::string &key = item.key();
        if (key == "name")
            continue;
        const auto fit = m_values.find(key);
        values[key] = fit != m_values.end() ? nlohmann::ordered_json(fit->second) : item.value();
        if (fit != m_values.end())
            continue;
        m_out << keyColumn(key) << item.value().dump() << " (" << whyNot(key) << ")\n";
        kept += (kept.empty() ? "" : ", ") + key;
    }
    nlohmann::ordered_json file;
    file["name"] = name;
    file["description"] = "Fitted by rovanta calibrate to a robot's readings. The values it"
                          " could not measure are the typical robot's: " + kept + ".";
    file.update(values);
    const std::string text = file.dump(4) + '\n';
    // The text passes the profile's own parser before the file is opened for writing, so a refused
    // fit leaves an existing file as it was.
    const RobotSim::ProfileLoad check = RobotSim::parseProfile(text, m_settings.outPath);
    if (!check.profile) {
        m_err << "rovanta: calibrate: the fitted profile is refused: " << check.error
              << "; nothing written" << std::endl;
        return Failed;
    }
    std::ofstream stream(m_settings.outPath, std::ios::trunc);
    stream << text;
    // Closed before the test, because buffered text may fail to reach the disk only at the last
    // flush.
    stream.close();
    if (!stream) {
        m_err << "rovanta: calibrate: " << m_settings.outPath << ": cannot be written: "
              << std::strerror(errno) << std::endl;
        return NotSetUp;
    }
    m_out << "\nWrote " << m_settings.outPath << " (profile \"" << name
          << "\"); use it with --profile " << m_settings.outPath << " in robot-sim and"
          << " rovanta run.\n";
    return Ok;
}

int Script::run()
{
    const size_t count = steps().size();
    m_out << "Calibrating the robot on " << m_robot.port() << ": " << count
          << " steps, each braked at its end. Ctrl+C brakes the robot at once.\n";
    // Must come before the first step: later the motors load the battery.
    m_restV = m_robot.battery();
    for (size_t i = 0; i < count; ++i) {
        const Step &step = steps()[i];
        m_out << "\nStep " << i + 1 << " of " << count << ", " << step.title
              << ":\n" << step.what << '\n' << std::flush;
        const Answer answer = ask();
        // Leaves before printFits(), so the fits of steps already done are dropped too.
        if (answer == Answer::Stop) {
            m_robot.brake();
            m_out << "Stopped: the robot is braked, and nothing is written.\n";
            return Failed;
        }
        if (answer == Answer::Skip) {
            m_out << "Skipped.\n";
            m_skipped.push_back(step.title);
            continue;
        }
        (this->*step.run)();
        // Sent on top of the step's own brake; it also covers sonar()'s early return, which sends
        // none.
        m_robot.brake();
    }
    printFits();
    return writeProfile();
}

void brakeQuietly(rovanta::Robot &robot)
{
    robot.setInterruptCheck(nullptr); // the brake must go out even after a signal
    // It is called while another exception is handled, and an error of the link must not take that
    // one's place.
    try {
        robot.brake();
    } catch (const rovanta::Error &) {
        // The link is gone: nothing more can reach the robot.
    }
}

} // namespace

std::string profileNameFor(const std::string &outPath)
{
    // Without a slash rfind() gives npos, and npos + 1 wraps to 0, which keeps the whole text.
    // "profiles/blue.json" gives "blue".
    std::string name = outPath.substr(outPath.rfind('/') + 1);
    // A file called just ".json" keeps that as its name, since cutting it would leave nothing.
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0)
        name.resize(name.size() - 5);
    return name;
}

int calibrate(rovanta::Robot &robot, const CalibrateSettings &settings, std::istream &in,
              std::ostream &out, std::ostream &err, const std::function<int()> &stopSignal)
{
    // The file must be writable before the robot moves.
    struct stat info{};
    // Must be asked before fopen(), which creates a missing file.
    const bool existed = ::stat(settings.outPath.c_str(), &info) == 0;
    // Append mode tries the writing without cutting short a profile that is already there. A file
    // made by the trial is removed again, so that a stopped run leaves none.
    if (std::FILE *file = std::fopen(settings.outPath.c_str(), "a")) {
        std::fclose(file);
        if (!existed)
            ::unlink(settings.outPath.c_str());
    } else {
        err << "rovanta: calibrate: --out " << settings.outPath << ": cannot be written: "
            << std::strerror(errno) << std::endl;
        return NotSetUp;
    }
    // The robot gets the same check as the script, throwing the same Stopped, so that both ways of
    // noticing a signal end in one catch below.
    robot.setInterruptCheck([&stopSignal] {
        if (const int signal = stopSignal())
            throw Stopped{signal};
    });
    try {
        // Each step ends braked, and q brakes.
        return Script(robot, settings, in, out, err, stopSignal).run();
    } catch (const Stopped &stopped) {
        // The brake goes out ahead of the message that reports it.
        brakeQuietly(robot);
        err << "rovanta: calibrate: interrupted, the robot is braked" << std::endl;
        return SignalBase + stopped.signal;
    } catch (...) {
        // Other errors brake the robot too, then go on to the caller with their type unchanged.
        brakeQuietly(robot);
        throw;
    }
}

} // namespace RovantaCli
