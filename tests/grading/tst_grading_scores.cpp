// SPDX-License-Identifier: GPL-3.0-or-later
// Challenges and the scores computed from run records: bad challenge files refused
// with the file, place and problem; the built-in challenges; the score formulas and
// pass conditions; and real runs through "rovanta run" scored from their records: the
// example line follower completes laps where a program driving a fixed arc completes
// none, a blind driver touches the boxes, a sonar parker parks, and a run's end (exit
// status, signal, no end at all) reaches its status. The report and the grading of a
// class are left to tst_grading_class.
#include "rovanta/scoring/challenge.h"
#include "rovanta/scoring/formula.h"
#include "rovanta/scoring/metrics.h"
#include "rovanta/scoring/recordfile.h"
#include "toolpaths.h"
#include "rovanta/sim/world.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Grading;

namespace {

// The names that formulas and conditions may use in these tests. It is the full list of metrics,
// so a misspelt name is refused here just as it would be in a challenge.
std::vector<std::string> names()
{
    return metricNames();
}

// Drives a fixed arc at fixed duties, reading no sensor.
const char FixedArc[] = R"(
import os, rovanta
robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
robot.motors(40, 28)
while True:
    robot.sleep(0.1)
)";

// Straight ahead, blind, until the time runs out.
const char Straight[] = R"(
import os, rovanta
robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
robot.motors(60, 60)
while True:
    robot.sleep(0.1)
)";

// Creeps up to the wall by the sonar, stops when it reads 10 cm, and stands still.
const char SonarParker[] = R"(
import os, rovanta
robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
while True:
    ahead = robot.sonar()
    if ahead <= 10:
        break
    duty = 60 if ahead > 40 else 15
    robot.motors(duty, duty)
    robot.sleep(0.02)
robot.brake()
robot.sleep(0.5)
)";

// Opens the robot and ends at once.
const char Quits[] = R"(
import os, rovanta
robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
robot.sonar()
)";

// Drives for a second before it exits, so that the record holds a distance that runEndGivesStatus
// can check beside the status.
const char ExitThree[] = R"(
import os, sys, rovanta
robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
robot.motors(30, 30)
robot.sleep(1)
sys.exit(3)
)";

// os.abort() ends the interpreter with SIGABRT and without Python's own clean-up, so the run ends
// by a signal and not with an exit status.
const char Aborts[] = R"(
import os, rovanta
robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
robot.motors(30, 30)
robot.sleep(1)
robot.sonar()
os.abort()
)";

} // namespace

// There are two kinds of test here: those that only parse and calculate, and those that call
// run(), which starts real processes and therefore needs the tool paths that toolpaths.h looks up.
class TestGradingScores : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void challengeFileRefused_data();
    void challengeFileRefused();
    void builtInChallengesLoad();
    void robotsDrawnBySeed();
    void formulaValue_data();
    void formulaValue();
    void formulaRefused_data();
    void formulaRefused();
    void formulaNotFiniteOnARun();
    void passConditions();
    void lineFollowerLapsFixedArcDoesNot_data();
    void lineFollowerLapsFixedArcDoesNot();
    void blindDriverTouchesBoxes();
    void sonarParkerParks();
    void quittingScoresNoMore_data();
    void quittingScoresNoMore();
    void runEndGivesStatus_data();
    void runEndGivesStatus();

private:
    // Runs the program (a Python script's text, or an executable's path) in the
    // challenge's variant through rovanta run, and scores its record.
    RunScore run(const QString &challengeName, int variant, quint64 seed,
                 const QString &program, double seconds = 0);

    // Holds the world, script and record of every run under a number of its own, and is removed
    // together with the test object.
    QTemporaryDir m_dir;
    // Raised before a run's files are named, so after run() returns it is the number of the latest
    // run. runEndGivesStatus uses it to find that run's record again.
    int m_runs = 0;
};

// Qt Test calls this first, and if it fails none of the other tests run. Without the folder no run
// could write its files.
void TestGradingScores::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// Goes from a challenge to a score in four steps: write the variant's world to a file, settle the
// command, let "rovanta run" record the run, and score the record against the same challenge and
// world. The callers see only the score.
RunScore TestGradingScores::run(const QString &challengeName, int variant, quint64 seed,
                                const QString &program, double seconds)
{
    const ChallengeLoad load = loadChallenge(challengeName.toStdString());
    Q_ASSERT(load);
    const Challenge &challenge = *load;
    // The same world object is written out for the simulator and handed to scoreRun below, so the
    // run is judged on the very floor it drove on.
    const RobotSim::WorldLoad world = variantWorld(challenge.variants.at(variant));
    Q_ASSERT(world);
    const QString base = m_dir.filePath(QStringLiteral("run%1").arg(++m_runs));
    QFile worldFile(base + ".json");
    worldFile.open(QIODevice::WriteOnly);
    worldFile.write(QByteArray::fromStdString(RobotSim::worldToJson(*world)));
    worldFile.close();

    QStringList command;
    // The argument is either a path or a script's text. Text does not name an executable file, so
    // it falls to the other branch, is saved as a .py file and given to the test's Python.
    if (QFileInfo(program).isExecutable()) {
        command << program;
    } else {
        QFile script(base + ".py");
        script.open(QIODevice::WriteOnly);
        script.write(program.toUtf8());
        // Closing writes out what is still buffered. The interpreter opens the file by its name
        // later and must find the whole script.
        script.close();
        command << toolPath("ROVANTA_TEST_PYTHON") << script.fileName();
    }
    QProcess rovanta;
    // Starts from the environment of the test itself and sets two entries on top. A PYTHONPATH
    // that was already there is replaced, not extended, so the rovanta module comes from the path
    // the test names.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ROVANTA_ROBOT_SIM"), toolPath("ROVANTA_TEST_ROBOT_SIM"));
    environment.insert(QStringLiteral("PYTHONPATH"), toolPath("ROVANTA_TEST_PYTHONPATH"));
    rovanta.setProcessEnvironment(environment);
    // The profile is "ideal" whatever robot the variant names, so results do not depend on a drawn
    // robot. A `seconds` of 0 means the challenge's own time limit, and all that follows "--" is
    // the command to run.
    rovanta.start(toolPath("ROVANTA_TEST_ROVANTA"),
                  QStringList{"run", "--profile", "ideal", "--world", worldFile.fileName(), "--seed",
                              QString::number(seed), "--for",
                              QString::number(seconds > 0 ? seconds : challenge.timeLimitS),
                              "--record", base + ".csv", "--"}
                      + command);
    // The limit is 120000 ms, two minutes of real time, which is separate from the duration given
    // with --for.
    rovanta.waitForFinished(120000);
    QString error;
    // The exit status of the command is not consulted, because a program that crashes is a proper
    // subject of these tests. What counts is whether its record can be read.
    const Outcome<RecordData> record = readRecord((base + ".csv").toStdString());
    if (!record)
        qWarning("%s\n%s", record.error().c_str(), rovanta.readAllStandardError().constData());
    // When the record cannot be read the caller gets a default RunScore, and the warning above
    // holds the reason and what the command wrote to its error output.
    return record ? scoreRun(challenge, *world, *record) : RunScore();
}

// Each row spoils one thing in an otherwise complete challenge and gives the whole message: the
// file, the place in the JSON and the problem. The messages are compared in full, so a new metric,
// profile, world or field also changes the lists expected here.
void TestGradingScores::challengeFileRefused_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");

    // The two fragments are the sound parts of a challenge, so that a row spells out only what it
    // spoils. In the rows + binds more tightly than <<, so the JSON is put together before it is
    // streamed into its column.
    const QByteArray scoring = R"("metrics": ["laps"], "score": "laps")";
    const QByteArray variants = R"("variants": [{"name": "a", "world": "oval"}])";
    QTest::newRow("no seeds") << "{" + variants + ", " + scoring + "}"
                              << "c.json: seeds: missing";
    // Places in lists count from 0, so seeds[1] is the second seed, 2.5.
    QTest::newRow("seed not whole")
        << R"({"seeds": [1, 2.5], )" + variants + ", " + scoring + "}"
        << "c.json: seeds[1]: must be a whole number, 0 or more";
    QTest::newRow("unknown world")
        << R"({"seeds": [1], "variants": [{"name": "a", "world": "ovl"}], )" + scoring + "}"
        << "c.json: variants[0].world: ovl: no such built-in world (the built-in worlds are "
           "circle, oval, figure-eight, gap, boxes, parking, calibration; a file's name ends "
           "in .json)";
    // The oval's floor is 300 x 200, so x 400 is outside while y 10 would be fine. The message
    // gives both the point and the floor.
    QTest::newRow("start off the floor")
        << R"({"seeds": [1], "variants": [{"name": "a", "world": "oval",
              "start": {"at": [400, 10], "bearing": 0}}], )" + scoring + "}"
        << "c.json: variants[0].start.at: [400, 10] lies outside the 300 x 200 floor";
    QTest::newRow("unknown metric")
        << R"({"seeds": [1], )" + variants + R"(, "metrics": ["lapz"], "score": "1"})"
        << "c.json: metrics[0]: unknown metric \"lapz\" (the metrics are laps, timed_laps, "
           "lap_time_s, mean_line_distance_cm, max_line_distance_cm, time_off_line_s, "
           "distance_cm, explored_pct, contacts, final_distance_cm, final_error_cm, "
           "facing_error_deg, time_to_stop_s, rest_s, arrival_speed_cm_s, target_distance_cm, "
           "zone_time_s, time_s)";
    // "laps *" has 6 characters, and the place named is the one just after them, where the second
    // operand should stand.
    QTest::newRow("score does not parse")
        << R"({"seeds": [1], )" + variants + R"(, "metrics": ["laps"], "score": "laps *"})"
        << "c.json: score: the formula ends too soon at character 7";
    // The formula sign >= is not understood in a pass condition; these are written in words, and
    // the message lists the five that exist.
    QTest::newRow("pass not a sentence")
        << R"({"seeds": [1], )" + variants + ", " + scoring + R"(, "pass": ["laps >= 1"]})"
        << "c.json: pass[0]: \"laps >= 1\" is not \"METRIC at least|at most|more than|less "
           "than|exactly NUMBER\"";
    // Ends in a comma, so each row below adds its "robots" list as the last field.
    const QByteArray head = R"({"seeds": [1], )" + variants + ", " + scoring + ", ";
    QTest::newRow("unknown profile")
        << head + R"("robots": [{"profile": "tipical"}]})"
        << "c.json: robots[0].profile: tipical: no such built-in profile (the built-in "
           "profiles are ideal, typical, worn; a file's name ends in .json)";
    // A robot without a name is called after its profile, so listing the same profile twice gives
    // the same name twice.
    QTest::newRow("robot named twice")
        << head + R"("robots": [{"profile": "typical"}, {"profile": "typical"}]})"
        << "c.json: robots[1].name: \"typical\" is used twice";
    QTest::newRow("range of an unknown key")
        << head + R"("robots": [{"profile": "typical", "vary": {"top_speed": [20, 30]}}]})"
        << "c.json: robots[0].vary.top_speed: unknown key (docs/simulator.md lists the keys)";
    // The upper limit of this key is itself excluded, so a range that ends at 100 is refused
    // although it only touches the limit. Both ends of a range have to be values the key allows.
    QTest::newRow("range beyond the key's")
        << head + R"("robots": [{"profile": "typical", "vary": {"motor_dead_band_percent": [10, 100]}}]})"
        << "c.json: robots[0].vary.motor_dead_band_percent: 100 is out of range: must be from "
           "0 to less than 100";
    QTest::newRow("range upside down")
        << head + R"("robots": [{"profile": "typical", "vary": {"left_top_speed_cm_s": [30, 20]}}]})"
        << "c.json: robots[0].vary.left_top_speed_cm_s: must be a range [low, high] with low "
           "at most high";
    // The field is called time_limit_s. An unknown field is an error and is not passed over, so a
    // misspelt limit cannot quietly leave the default in force.
    QTest::newRow("misspelt field")
        << R"({"seeds": [1], "time_limit": 30, )" + variants + ", " + scoring + "}"
        << "c.json: time_limit: unknown field (expected one of: name, title, description, "
           "time_limit_s, seeds, variants, robots, laps, park_distance_cm, park_wall, target, zone, "
           "metrics, score, pass)";
}

void TestGradingScores::challengeFileRefused()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    // "c.json" is only the name to be put into the messages; the JSON comes from the string.
    const ChallengeLoad load = parseChallenge(json.toStdString(), "c.json");
    QVERIFY(!load);
    QCOMPARE(QString::fromStdString(load.error()), error);
}

void TestGradingScores::builtInChallengesLoad()
{
    for (const std::string &name : builtInChallenges()) {
        // Loading alone does not show that the worlds can be built, so each variant's world is
        // made as well, and the seeds and metrics must not be empty.
        const ChallengeLoad load = loadChallenge(name);
        QVERIFY2(load, load.error().c_str());
        QVERIFY(!load->seeds.empty() && !load->metrics.empty());
        for (const Variant &variant : load->variants)
            QVERIFY2(variantWorld(variant), variant.name.c_str());
    }
    // The figure of eight loses the checkpoint where the line crosses itself.
    const Challenge lap = *loadChallenge("line-lap");
    for (const Variant &variant : lap.variants) {
        const RobotSim::WorldMap world = *variantWorld(variant);
        // Counts the checkpoints that remain on each world, 12 on the oval and 10 on the other.
        // The counts depend on the challenge's own checkpoint number and spacing, so a change to
        // line-lap can make new ones necessary.
        const int count = lapCheckpoints(world, lap.checkpoints, lap.checkpointCm).size();
        QCOMPARE(count, variant.world == "oval" ? 12 : 10);
    }
}

void TestGradingScores::robotsDrawnBySeed()
{
    // Two places and two robots give four variants. The first robot has neither a name nor a
    // range, so it shows the defaults; the second draws two values and keeps the rest of its
    // profile.
    const QByteArray json = R"({"seeds": [1, 2], "variants": [{"name": "a", "world": "oval"},
        {"name": "b", "world": "circle"}], "metrics": ["laps"], "score": "laps",
        "robots": [{"profile": "worn"},
                   {"name": "any", "profile": "typical",
                    "vary": {"left_top_speed_cm_s": [24, 32], "sonar_miss_chance": [0, 0.1]}}]})";
    const ChallengeLoad load = parseChallenge(json.toStdString(), "c.json");
    QVERIFY2(load, load.error().c_str());
    // Every place on every robot.
    QStringList names;
    for (const Variant &variant : load->variants)
        names << QString::fromStdString(variant.name + " / " + variant.robot.name);
    // The places form the outer loop and the robots the inner one, and each variant's name carries
    // its robot in brackets. Challenges pick variants by index, as the tests further down do, so
    // this order matters.
    QCOMPARE(names, QStringList({"a (worn) / worn", "a (any) / any", "b (worn) / worn",
                                 "b (any) / any"}));
    const Robot &any = load->robots.at(1);
    // Without ranges there is nothing to draw: any seed, here 7, gives the profile unchanged.
    QCOMPARE(load->robots.at(0).forSeed(7), *RobotSim::loadProfile("worn").profile);
    QSet<double> speeds;
    for (uint64_t seed = 0; seed < 50; ++seed) {
        const RobotSim::RobotProfile robot = any.forSeed(seed);
        QCOMPARE(robot, any.forSeed(seed)); // the seed alone decides
        QCOMPARE(robot.name, std::string("any"));
        QVERIFY(robot.leftTopSpeedCmS >= 24 && robot.leftTopSpeedCmS <= 32);
        QVERIFY(robot.sonarMissChance >= 0 && robot.sonarMissChance <= 0.1);
        // A drawn value is rounded to thousandths, so rounding it again must change nothing.
        QCOMPARE(robot.leftTopSpeedCmS, std::round(robot.leftTopSpeedCmS * 1000) / 1000);
        // What is not drawn is the profile's.
        QCOMPARE(robot.rightTopSpeedCmS, any.profile.rightTopSpeedCmS);
        speeds << robot.leftTopSpeedCmS;
    }
    // The range from 24 to 32 in steps of 0.001 has 8001 values, so 50 seeds should hardly ever
    // meet on one. Asking for more than 40 leaves room for a few that do and still catches a draw
    // that ignores the seed.
    QVERIFY2(speeds.size() > 40, qPrintable(QString::number(speeds.size())));
    // A challenge that names no robot runs on the default one.
    const Challenge plain = *parseChallenge(R"({"seeds": [1], "variants": [{"name": "a",
        "world": "oval"}], "metrics": ["laps"], "score": "laps"})", "c.json");
    // With no robots listed the place keeps its plain name, without a robot in brackets.
    QCOMPARE(plain.variants.front().name, std::string("a"));
    QCOMPARE(plain.variants.front().robot.forSeed(1), RobotSim::defaultProfile());
}

void TestGradingScores::formulaValue_data()
{
    QTest::addColumn<QString>("formula");
    QTest::addColumn<double>("value");

    // laps 2, contacts 3, distance_cm 450
    QTest::newRow("weights") << "100 * laps - 25 * contacts" << 125.0;
    QTest::newRow("precedence") << "1 + 2 * 3 - 4 / 2" << 5.0;
    QTest::newRow("brackets and minus") << "-(laps + 1) * 2" << -6.0;
    // 450 / 10 = 45 is cut to 40 by min, max leaves it at 40, and the 3 contacts bring it to 37.
    QTest::newRow("min and max") << "max(0, min(distance_cm / 10, 40)) - contacts" << 37.0;
    // With laps at 2 the divisor is 0. The quotient is then defined as 0, so a metric that happens
    // to be 0 does not spoil a score.
    QTest::newRow("division by zero is 0") << "distance_cm / (laps - 2)" << 0.0;
    QTest::newRow("decimals") << "0.5 * laps" << 1.0;
    // Both spellings of the exponent are read: 200 * 2 = 400, and 0.15 * 20 = 3.
    QTest::newRow("exponents") << "2e2 * laps + 1.5E-1 * 20" << 403.0;
    // Every part stays below the largest double, and the two products cancel to 0. Large numbers
    // are accepted as long as no step overflows.
    QTest::newRow("large but finite") << "1e308 * 1 + 1e308 * -1" << 0.0;
    // Fifty is the deepest nesting allowed; formulaRefused tries 51.
    QTest::newRow("50 brackets deep")
        << QString(50, QLatin1Char('(')) + "laps" + QString(50, QLatin1Char(')')) << 2.0;
}

void TestGradingScores::formulaValue()
{
    QFETCH(QString, formula);
    QFETCH(double, value);
    const Outcome<Formula> parsed = Formula::parse(formula.toStdString(), names());
    QVERIFY2(parsed, parsed.error().c_str());
    const MetricValues values{{"laps", 2}, {"contacts", 3}, {"distance_cm", 450}};
    QCOMPARE(parsed->evaluate(values), value);
}

// The messages expected here may be only the beginning of the real ones, since formulaRefused
// compares with startsWith. Some rows therefore leave out the place or the explanation in
// brackets.
void TestGradingScores::formulaRefused_data()
{
    QTest::addColumn<QString>("formula");
    QTest::addColumn<QString>("error");

    QTest::newRow("unknown metric") << "10 * lap" << "unknown metric \"lap\"";
    // The text has 9 characters, so the bracket is expected at character 10, just past the end.
    QTest::newRow("unclosed bracket") << "(laps + 1" << "missing \")\" at character 10";
    QTest::newRow("stray character") << "laps % 2" << "unexpected \"%\" at character 6";
    // The closing bracket is character 9, and it stands where the comma before a second argument
    // has to be.
    QTest::newRow("max with one argument") << "max(laps)" << "\",\" expected at character 9";
    QTest::newRow("empty") << "" << "the formula ends too soon at character 1";
    // What is not a finite number, as a literal or as a part without metrics.
    QTest::newRow("nan") << "laps + nan"
                         << "\"nan\" is not a finite number (a formula holds finite numbers "
                            "only) at character 8";
    // Upper and lower case make no difference: INF is recognised as infinity and is not reported
    // as an unknown metric.
    QTest::newRow("inf") << "INF - laps" << "\"INF\" is not a finite number";
    QTest::newRow("infinity") << "-infinity" << "\"infinity\" is not a finite number";
    // The largest double is about 1.8e308, so 1e309 cannot be held as a finite number.
    QTest::newRow("too large a literal")
        << "laps * 1e309" << "1e309 is not a finite number (a formula holds finite numbers "
                             "only) at character 8";
    // Both literals are finite but their product is not. It holds no metric, so its value is the
    // same on every run and the formula can be refused when it is read; the message quotes just
    // that part.
    QTest::newRow("overflow") << "laps + 1e308 * 10"
                              << "\"1e308 * 10\" is not a finite number (a formula holds "
                                 "finite numbers only) at character 8";
    QTest::newRow("overflow in brackets") << "(1e308 + 1e308) - laps"
                                          << "\"1e308 + 1e308\" is not a finite number (a "
                                             "formula holds finite numbers only) at character 2";
    QTest::newRow("overflow in max") << "max(1e308, 1) * 1e10"
                                     << "\"max(1e308, 1) * 1e10\" is not a finite number";
    // An exponent without digits does not belong to the number, so the reading stops after "1" and
    // reports the "e".
    QTest::newRow("number cut short") << "1e + laps" << "unexpected \"e\" at character 2";
    // Deep nesting is refused before the reading recurses that deep.
    const QString tooDeep =
        "the formula nests brackets, min, max and minus signs more than 50 deep";
    // The place named is character 52, right behind the 51st bracket, which shows that the reading
    // stops at the limit and does not first go through all 30000.
    QTest::newRow("30000 brackets")
        << QString(30000, QLatin1Char('(')) + "1" + QString(30000, QLatin1Char(')'))
        << tooDeep + " at character 52";
    QTest::newRow("51 brackets")
        << QString(51, QLatin1Char('(')) + "1" + QString(51, QLatin1Char(')')) << tooDeep;
    // A minus sign in front of another nests like a bracket and counts towards the same limit.
    QTest::newRow("30000 minus signs") << QString(30000, QLatin1Char('-')) + "1" << tooDeep;
    QTest::newRow("nested max")
        << QString("max(1, ").repeated(60) + "1" + QString(60, QLatin1Char(')')) << tooDeep;
}

void TestGradingScores::formulaRefused()
{
    QFETCH(QString, formula);
    QFETCH(QString, error);
    const Outcome<Formula> parsed = Formula::parse(formula.toStdString(), names());
    QVERIFY(!parsed);
    const QString actual = QString::fromStdString(parsed.error());
    QVERIFY2(actual.startsWith(error), qPrintable(actual));
}

// A formula finite on its face may still overflow on some run's metrics: its value is
// then 0, and why is told.
void TestGradingScores::formulaNotFiniteOnARun()
{
    // The product is worked out from the left, so each partial product contains the metric. No
    // part made of numbers alone overflows, and the formula is accepted when it is read.
    const Outcome<Formula> formula = Formula::parse("distance_cm * 1e300 * 1e300", names());
    QVERIFY2(formula, formula.error().c_str());
    std::string problem;
    // 0 * 1e300 * 1e300 is 0, a proper result, so `problem` stays empty. With 450 the first
    // product is 4.5e302 and the second overflows: the value is again 0, but this time the problem
    // tells why.
    QCOMPARE(formula->evaluate({{"distance_cm", 0}}, &problem), 0.0);
    QVERIFY(problem.empty());
    QCOMPARE(formula->evaluate({{"distance_cm", 450}}, &problem), 0.0);
    QCOMPARE(QString::fromStdString(problem),
             QStringLiteral("the score \"distance_cm * 1e300 * 1e300\" is not a finite "
                            "number on this run"));
    // A long formula is read without recursing along its length.
    const Outcome<Formula> longSum = Formula::parse(
        (QStringLiteral("laps + ").repeated(100000) + "laps").toStdString(), names());
    QVERIFY2(longSum, longSum.error().c_str());
    // There are 100000 repeated terms and one last one, each worth 2, which makes 200002.
    QCOMPARE(longSum->evaluate({{"laps", 2}}), 200002.0);
}

void TestGradingScores::passConditions()
{
    const MetricValues values{{"laps", 2}, {"contacts", 0}};
    // Laps is exactly 2, so the cases fall on the limits: "at least 2" holds and "more than 2"
    // does not.
    const struct
    {
        const char *text;
        bool holds;
    } cases[] = {{"laps at least 2", true},   {"laps at most 1", false},
                 {"laps more than 2", false}, {"laps less than 2.5", true},
                 {"contacts exactly 0", true}};
    for (const auto &c : cases) {
        const Outcome<Condition> condition = Condition::parse(c.text, names());
        QVERIFY2(condition, condition.error().c_str());
        QVERIFY2(condition->holds(values) == c.holds, c.text);
    }
    // Four hundred nines are far above the largest double. A condition refuses such a number as a
    // formula does, and quotes it in full.
    const Outcome<Condition> refused =
        Condition::parse("laps at least " + std::string(400, '9'), names());
    QVERIFY(!refused);
    QCOMPARE(refused.error(), std::string(400, '9') + " is not a finite number");
}

void TestGradingScores::lineFollowerLapsFixedArcDoesNot_data()
{
    QTest::addColumn<int>("variant");
    QTest::newRow("oval") << 0;
    QTest::newRow("figure-eight") << 4; // after the oval's two starts on two robots
}

void TestGradingScores::lineFollowerLapsFixedArcDoesNot()
{
    QFETCH(int, variant);
    const QString lineFollower = toolPath("ROVANTA_TEST_LINE_FOLLOWER");
    // Both programs get the same variant and seed, and no duration, so they start alike and drive
    // for the challenge's own time limit.
    const RunScore follower = run("line-lap", variant, 1, lineFollower);
    const MetricValues &v = follower.metrics.values;
    QCOMPARE(follower.status, std::string("finished"));
    QVERIFY2(metricValue(v, "laps") >= 1 && metricValue(v, "mean_line_distance_cm") < 2
                 && follower.passed,
             qPrintable(QStringLiteral("laps %1, mean distance %2")
                            .arg(metricValue(v, "laps"))
                            .arg(metricValue(v, "mean_line_distance_cm"))));
    // 60 is the value a run without a completed lap gets, as the fixed arc shows below, so a time
    // under it comes from a real lap.
    QVERIFY(metricValue(v, "lap_time_s") < 60);

    const RunScore arc = run("line-lap", variant, 1, QString::fromLatin1(FixedArc));
    QCOMPARE(arc.status, std::string("finished"));
    QCOMPARE(metricValue(arc.metrics.values, "laps"), 0.0);
    QCOMPARE(metricValue(arc.metrics.values, "lap_time_s"), 60.0);
    QVERIFY(metricValue(arc.metrics.values, "distance_cm") > 500); // it drove, round and round
    // The lower score is no result of standing still, since the line above shows that the arc
    // drove more than 500 cm.
    QVERIFY(!arc.passed && arc.score < follower.score);
}

void TestGradingScores::blindDriverTouchesBoxes()
{
    // Twenty seconds are given in place of the challenge's limit, at seed 1 and on the first
    // variant.
    const RunScore blind = run("wall-avoid", 0, 1, QString::fromLatin1(Straight), 20);
    const MetricValues &v = blind.metrics.values;
    QVERIFY2(metricValue(v, "contacts") >= 1,
             qPrintable(QString::number(metricValue(v, "contacts"))));
    QVERIFY(metricValue(v, "distance_cm") > 20);
    QVERIFY(!blind.passed);
    // The list can be read at its front because the check above has shown that the run did not
    // pass; contacts are the first condition it fails.
    QCOMPARE(blind.failed.front(), std::string("contacts at most 0"));
    // Works the score out again from the metrics. With 10 % explored and one contact it is
    // min(100, 50) - 25 = 25; with three contacts it would be -25 and is raised to 0. The formula
    // repeats the one of wall-avoid, so the two have to change together.
    QCOMPARE(blind.score,
             qBound(0.0,
                    std::min(100.0, 5 * metricValue(v, "explored_pct"))
                        - 25 * metricValue(v, "contacts"),
                    100.0));
}

void TestGradingScores::sonarParkerParks()
{
    const RunScore parker = run("park", 0, 2, QString::fromLatin1(SonarParker));
    const MetricValues &v = parker.metrics.values;
    // It drives straight on from the start, so it faces the wall as askew as it started.
    const Challenge park = *loadChallenge("park");
    // Built with seed 2 and the first variant, as the run above was, so its pose is the one the
    // parker started from. The bearing 90 is taken as facing the wall squarely.
    const RobotSim::World start(2, *variantWorld(park.variants.front()));
    QVERIFY2(metricValue(v, "final_error_cm") < 1,
             qPrintable(QString::number(metricValue(v, "final_error_cm"))));
    // The script gives both wheels the same duty and never turns, so the angle at the end should
    // be the one at the start. Half a degree is allowed between them.
    QVERIFY(qAbs(metricValue(v, "facing_error_deg") - qAbs(start.pose().bearing - 90)) < 0.5);
    QVERIFY(metricValue(v, "time_to_stop_s") > 3 && metricValue(v, "time_to_stop_s") < 30);
    QCOMPARE(metricValue(v, "contacts"), 0.0);
    // It came in at duty 15 and stood still to the end.
    QCOMPARE(metricValue(v, "arrival_speed_cm_s"), 4.5);
    // The script sleeps 0.5 s after braking and then ends, so the rest lasts that long and at most
    // a little more.
    QVERIFY2(metricValue(v, "rest_s") >= 0.5 && metricValue(v, "rest_s") < 0.52,
             qPrintable(QString::number(metricValue(v, "rest_s"))));

    // A blind driver slides along the wall into the floor's corner, and is judged there.
    const RunScore blind = run("park", 0, 2, QString::fromLatin1(Straight));
    const MetricValues &b = blind.metrics.values;
    QVERIFY(!blind.passed && blind.score < parker.score);
    QVERIFY2(metricValue(b, "final_error_cm") > 20,
             qPrintable(QString::number(metricValue(b, "final_error_cm"))));
    QVERIFY(metricValue(b, "contacts") >= 1);
    // The script never stops its motors, so there is no time at rest to count, even where the wall
    // holds the robot.
    QCOMPARE(metricValue(b, "rest_s"), 0.0);
}

// The driver is either the path of an example program or a script's text; run() tells them apart.
// The quitter is compared with a different driver in each challenge, on the variant named here.
void TestGradingScores::quittingScoresNoMore_data()
{
    QTest::addColumn<QString>("challenge");
    QTest::addColumn<int>("variant");
    QTest::addColumn<QString>("driver");

    QTest::newRow("line-lap, on the line")
        << "line-lap" << 0 << toolPath("ROVANTA_TEST_LINE_FOLLOWER");
    QTest::newRow("line-lap, beside it") << "line-lap" << 3 << QString::fromLatin1(FixedArc);
    QTest::newRow("wall-avoid") << "wall-avoid" << 0 << toolPath("ROVANTA_TEST_WALL_AVOIDER");
    QTest::newRow("park") << "park" << 0 << QString::fromLatin1(SonarParker);
}

// Every score lies in 0..100, and a program that ends at once scores no more than one
// that drives, even one that drives badly.
void TestGradingScores::quittingScoresNoMore()
{
    QFETCH(QString, challenge);
    QFETCH(int, variant);
    QFETCH(QString, driver);
    // The quitter and the driver share variant and seed, so they begin in the same place and the
    // start favours neither.
    const RunScore quitter = run(challenge, variant, 3, QString::fromLatin1(Quits));
    const RunScore driven = run(challenge, variant, 3, driver);
    QCOMPARE(quitter.status, std::string("finished"));
    // Makes sure that the other program really drove, since a comparison with a second idle run
    // would prove nothing.
    QVERIFY(metricValue(driven.metrics.values, "distance_cm") > 50);
    for (const RunScore *score : {&quitter, &driven})
        QVERIFY2(score->score >= 0 && score->score <= 100,
                 qPrintable(QString::number(score->score)));
    // Equal scores are allowed, as both may end at 0. What must not happen is that ending at once
    // earns more than driving.
    QVERIFY2(quitter.score <= driven.score,
             qPrintable(QStringLiteral("%1 > %2").arg(quitter.score).arg(driven.score)));
    QVERIFY(!quitter.passed);
}

// The first and third rows run the same program. Only the removal of its end row turns "error:
// exit 3" into "not finished".
void TestGradingScores::runEndGivesStatus_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("cutShort"); // the record loses its end, as after a kill

    QTest::newRow("exit 3") << QString::fromLatin1(ExitThree) << "error: exit 3" << false;
    QTest::newRow("abort") << QString::fromLatin1(Aborts) << "crashed: signal SIGABRT" << false;
    QTest::newRow("no end row") << QString::fromLatin1(ExitThree) << "not finished" << true;
}

void TestGradingScores::runEndGivesStatus()
{
    QFETCH(QString, program);
    QFETCH(QString, status);
    QFETCH(bool, cutShort);

    // The limit of 10 s is longer than the second or so that both programs drive, so they end by
    // themselves and not by the time limit.
    RunScore score = run("wall-avoid", 0, 1, program, 10);
    if (cutShort) {
        // m_runs still has the number of the run just made, so this is its record. It holds only
        // as long as no other call of run() comes in between.
        const QString path = m_dir.filePath(QStringLiteral("run%1.csv").arg(m_runs));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        // Size - 2 skips the closing newline, so the cut falls behind the row before the last one.
        // The end row goes and the record still finishes with a whole line.
        bytes.truncate(bytes.lastIndexOf("\n", bytes.size() - 2) + 1);
        QString error;
        // A record without an end is still readable; that the run did not finish is for the
        // scoring to say.
        const Outcome<RecordData> record = parseRecord(bytes.toStdString());
        QVERIFY2(record, record.error().c_str());
        const Challenge challenge = *loadChallenge("wall-avoid");
        // The first variant is the one that run() was given above as 0, so the shortened record is
        // scored against the same world.
        score = scoreRun(challenge, *variantWorld(challenge.variants.front()), *record);
        // Without an end the score is 0, although the distance checked below shows that the
        // metrics are still worked out from the samples.
        QCOMPARE(score.score, 0.0);
    }
    QCOMPARE(QString::fromStdString(score.status), status);
    QVERIFY(!score.passed);
    // Whichever way the run ended, what it drove before that is still measured.
    QVERIFY(metricValue(score.metrics.values, "distance_cm") > 5);
}

// Like the other tests, these open no window, but the QCoreApplication this main creates is there
// for the processes that run() starts and waits for.
QTEST_GUILESS_MAIN(TestGradingScores)
#include "tst_grading_scores.moc"
