// SPDX-License-Identifier: GPL-3.0-or-later
// Run records as the grader reads them: real records from "rovanta run" are plausible,
// and forged ones (twice the top speed, a teleport, a spin, rows out of time order,
// numbers that are not finite, a start elsewhere, through a wall) are not, and score
// nothing; note rows and the ends
// "hung" and "wall limit" are read; and the metrics of the challenges' rules from small
// hand-made records: the rest a run ends in and the speed the robot came to it at, the
// wall to park at, the room explored, a target, a zone and the laps within a time.
#include "rovanta/scoring/challenge.h"
#include "rovanta/scoring/metrics.h"
#include "rovanta/scoring/recordfile.h"
#include "rovanta/record/recordformat.h"
#include "toolpaths.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtMath>
#include <QtTest>

using namespace Grading;

namespace {

// Drives blind into the walls and boxes, turning now and then, until the time is up.
const char Blind[] = R"(
import os, rovanta
robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
for duties in [(100, 100), (100, -100), (80, 100), (-100, -60), (100, 90)] * 20:
    robot.motors(*duties)
    robot.sleep(0.7)
)";

QByteArray number(double value)
{
    return QByteArray::number(value, 'f', 3);
}

QByteArray sampleRow(const Sample &s)
{
    QByteArray row = QByteArray::number(s.time, 'f', 6) + ",sample," + number(s.x) + ','
                     + number(s.y) + ',' + number(s.bearing) + ',' + number(s.speed) + ','
                     + QByteArray::number(s.leftDuty) + ',' + QByteArray::number(s.rightDuty)
                     + ',' + (s.wall ? "1" : "0") + ',' + (s.overLine ? "1" : "0");
    for (int column = 10; column < 32; ++column)
        row += ",0";
    return row + ",,\n";
}

QByteArray eventRow(double time, const QByteArray &event, const QByteArray &name,
                     const QByteArray &value = QByteArray())
{
    return QByteArray::number(time, 'f', 6) + ',' + event + QByteArray(30, ',') + ','
           + QByteArray::fromStdString(RecordFormat::csvField(name.toStdString())) + ','
           + QByteArray::fromStdString(RecordFormat::csvField(value.toStdString())) + '\n';
}

QByteArray recordOf(const QVector<Sample> &samples, const QByteArray &tail)
{
    // No seed: the start is not checked against one.
    QByteArray bytes = R"(# {"format":"rovanta-record","version":1,"source":"lockstep",)"
                       R"("world":"parking","sample_step_s":0.01})"
                       "\n";
    bytes += RecordFormat::ColumnNames;
    bytes += '\n';
    for (const Sample &s : samples)
        bytes += sampleRow(s);
    return bytes + tail;
}

// The robot driving straight on from `from` at `speed` for `seconds`, a sample every 10 ms.
QVector<Sample> drive(const Sample &from, double speed, double seconds)
{
    QVector<Sample> samples;
    const double heading = qDegreesToRadians(from.bearing);
    const int steps = qRound(seconds / 0.01);
    for (int i = 0; i <= steps; ++i) {
        Sample s = from;
        s.time = from.time + i * 0.01;
        s.x = from.x + std::sin(heading) * speed * i * 0.01;
        s.y = from.y + std::cos(heading) * speed * i * 0.01;
        s.speed = speed;
        s.leftDuty = s.rightDuty = qRound(speed / 0.3);
        samples << s;
    }
    return samples;
}

// `first` and then `second` driven on from where it ended, its first sample left out.
QVector<Sample> then(QVector<Sample> first, const QVector<Sample> &second)
{
    first << second.mid(1);
    return first;
}

Sample pose(double time, double x, double y, double bearing)
{
    Sample s;
    s.time = time;
    s.x = x;
    s.y = y;
    s.bearing = bearing;
    return s;
}

// The record with `change` applied to the fields of each row: the number of a sample row
// among them, -1 for the other rows.
QByteArray forged(const QByteArray &record,
                  const std::function<void(int, QList<QByteArray> &)> &change)
{
    QList<QByteArray> lines = record.split('\n');
    int sample = 0;
    for (int i = 2; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        QList<QByteArray> fields = lines[i].split(',');
        change(fields.at(1) == "sample" ? sample++ : -1, fields);
        lines[i] = fields.join(',');
    }
    return lines.join('\n');
}

// The line follower's record with every row's time divided by 5: the same path at
// twice the top speed.
QByteArray twiceTopSpeed(const QByteArray &record)
{
    return forged(record, [](int, QList<QByteArray> &f) {
        f[0] = QByteArray::number(f[0].toDouble() / 5, 'f', 6);
    });
}

} // namespace

class TestGradingRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void plausibility_data();
    void plausibility();
    void plausibleInItsWorld_data();
    void plausibleInItsWorld();
    void forgedLapsScoreNothing();
    void topSpeedIsTheRecordsRobots();
    void notesAndEnds();
    void restAndArrival_data();
    void restAndArrival();
    void parkWall_data();
    void parkWall();
    void roomExplored();
    void targetZoneAndTimedLaps();
    void placesRequiredAndChecked_data();
    void placesRequiredAndChecked();

private:
    // The record of the program run by "rovanta run" in `world` for `seconds`.
    QByteArray runRecord(const QString &world, const QStringList &program, double seconds);

    QTemporaryDir m_dir;
    QByteArray m_lineFollower; // a real record: the line follower on the oval
    QByteArray m_blind;        // and a blind driver against the boxes
};

void TestGradingRecords::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_lineFollower =
        runRecord(QStringLiteral("oval"), {toolPath("ROVANTA_TEST_LINE_FOLLOWER")}, 80);
    QFile script(m_dir.filePath(QStringLiteral("blind.py")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(Blind);
    script.close();
    m_blind = runRecord(QStringLiteral("boxes"),
                        {toolPath("ROVANTA_TEST_PYTHON"), script.fileName()}, 60);
    QVERIFY(m_lineFollower.count(",sample,") > 6000 && m_blind.count(",sample,") > 3000);
}

QByteArray TestGradingRecords::runRecord(const QString &world, const QStringList &program,
                                         double seconds)
{
    const QString path = m_dir.filePath(world + QStringLiteral(".csv"));
    QProcess rovanta;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ROVANTA_ROBOT_SIM"), toolPath("ROVANTA_TEST_ROBOT_SIM"));
    environment.insert(QStringLiteral("PYTHONPATH"), toolPath("ROVANTA_TEST_PYTHONPATH"));
    rovanta.setProcessEnvironment(environment);
    rovanta.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    rovanta.start(toolPath("ROVANTA_TEST_ROVANTA"),
                  QStringList{"run", "--profile", "ideal", "--world", world, "--seed", "1", "--for",
                              QString::number(seconds), "--record", path, "--"}
                      + program);
    if (!rovanta.waitForFinished(120000))
        return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestGradingRecords::plausibility_data()
{
    QTest::addColumn<QByteArray>("record");
    // How the reason begins, why it is implausible or why it cannot be read at all; empty:
    // plausible.
    QTest::addColumn<QString>("implausible");

    QTest::newRow("real: line follower") << m_lineFollower << QString();
    QTest::newRow("real: against the boxes") << m_blind << QString();
    QTest::newRow("twice the speed") << twiceTopSpeed(m_lineFollower) << "a jump of ";
    QTest::newRow("speed of twice the top")
        << forged(m_lineFollower,
                  [](int i, QList<QByteArray> &f) {
                      if (i == 300)
                          f[5] = "60.000";
                  })
        << "a speed of 60.0 cm/s at 3.000 s, above the robot's top speed of 30 cm/s";
    QTest::newRow("duty beyond 100") << forged(m_lineFollower,
                                               [](int i, QList<QByteArray> &f) {
                                                   if (i == 300)
                                                       f[6] = "200";
                                               })
                                     << "duties of 200 and ";
    QTest::newRow("teleport")
        << forged(m_lineFollower,
                  [](int i, QList<QByteArray> &f) {
                      if (i >= 1000)
                          f[2] = number(f[2].toDouble() + 50);
                  })
        << "a jump of 4"; // 50 cm east with the step the robot drove itself: 49.8 cm
    QTest::newRow("spun round")
        << forged(m_lineFollower,
                  [](int i, QList<QByteArray> &f) {
                      if (i == 500)
                          f[4] = number(std::fmod(f[4].toDouble() + 90, 360));
                  })
        << "a turn of ";
    QTest::newRow("samples out of time order")
        << forged(m_lineFollower,
                  [](int i, QList<QByteArray> &f) {
                      if (i == 700)
                          f[0] = "6.000000";
                  })
        << "rows out of time order: 6.000000 s after 6.99";
    QTest::newRow("not a number") << forged(m_lineFollower,
                                            [](int i, QList<QByteArray> &f) {
                                                if (i == 10)
                                                    f[3] = "north";
                                            })
                                  << "line 28: bad number \"north\" in column y_cm";
    QTest::newRow("nan") << forged(m_lineFollower,
                                   [](int i, QList<QByteArray> &f) {
                                       if (i == 10)
                                           f[2] = "nan";
                                   })
                         << "line 28: bad number \"nan\" in column x_cm";
    QTest::newRow("inf") << forged(m_lineFollower,
                                   [](int i, QList<QByteArray> &f) {
                                       if (i == 20)
                                           f[5] = "inf";
                                   })
                         << "line 57: bad number \"inf\" in column speed_cm_s";
    QTest::newRow("a row's time not finite")
        << m_lineFollower + eventRow(0, "log", "x", "1").replace("0.000000", "nan")
        << "bad number \"nan\" in column time_s";
    QTest::newRow("a log row back in time")
        << m_lineFollower + eventRow(1.5, "log", "x", "1") << "rows out of time order: 1.5";
}

void TestGradingRecords::plausibility()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, implausible);
    QString error;
    const Outcome<RecordData> data = parseRecord(record.toStdString());
    if (!data) {
        QVERIFY2(!implausible.isEmpty()
                     && QString::fromStdString(data.error()).contains(implausible),
                 data.error().c_str());
        return;
    }
    if (implausible.isEmpty())
        QVERIFY2(data->implausible.empty(), data->implausible.c_str());
    else
        QVERIFY2(QString::fromStdString(data->implausible).startsWith(implausible),
                 data->implausible.c_str());
}

void TestGradingRecords::plausibleInItsWorld_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("world");
    QTest::addColumn<QString>("implausible");

    QTest::newRow("real: line follower") << m_lineFollower << "oval" << QString();
    QTest::newRow("real: against the boxes") << m_blind << "boxes" << QString();
    QTest::newRow("started elsewhere")
        << forged(m_lineFollower,
                  [](int i, QList<QByteArray> &f) {
                      if (i >= 0)
                          f[2] = number(f[2].toDouble() + 5);
                  })
        << "oval" << "the run starts at [";
    QTest::newRow("through the parking wall")
        << recordOf(drive(pose(0, 200, 100, 90), 20, 4), eventRow(4, "end", "exit", "0"))
        << "parking"
        << "the robot's body at 1.610 s at [232.200, 100.000] is inside a wall or off the "
           "floor";
    QTest::newRow("off the floor")
        << recordOf(drive(pose(0, 280, 100, 90), 20, 2), eventRow(2, "end", "exit", "0"))
        << "parking" << "the robot's body at 0.610 s at [292.200, 100.000] is inside";
}

// The start its seed gives, and never inside a wall: what only the world can tell. The
// score says why, and is 0.
void TestGradingRecords::plausibleInItsWorld()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, world);
    QFETCH(QString, implausible);
    const RecordData data = *parseRecord(record.toStdString());
    QVERIFY2(data.implausible.empty(), data.implausible.c_str());
    const Challenge challenge = *parseChallenge(
        (R"({"seeds": [1], "variants": [{"name": "a", "world": ")" + world.toUtf8()
         + R"("}], "metrics": ["time_s"], "score": "50"})")
            .toStdString(),
        "c.json");
    const RunScore score =
        scoreRun(challenge, *variantWorld(challenge.variants.front()), data);
    QVERIFY2(QString::fromStdString(score.implausible).startsWith(implausible),
             score.implausible.c_str());
    QCOMPARE(score.score, implausible.isEmpty() ? 50.0 : 0.0);
    QCOMPARE(score.passed, implausible.isEmpty());
}

// Laps at twice the top speed would be real laps but for the record's plausibility: such
// a record scores nothing and does not pass.
void TestGradingRecords::forgedLapsScoreNothing()
{
    const Challenge lap = *loadChallenge("line-lap");
    // The world the record was made in, with its own start.
    const RobotSim::WorldMap oval = *RobotSim::loadWorld("oval");
    const RecordData real = *parseRecord(m_lineFollower.toStdString());
    const RunScore honest = scoreRun(lap, oval, real);
    QVERIFY(honest.passed && honest.score > 50);

    RecordData forgery = *parseRecord(twiceTopSpeed(m_lineFollower).toStdString());
    QVERIFY(!forgery.implausible.empty());
    const RunScore score = scoreRun(lap, oval, forgery);
    QCOMPARE(metricValue(score.metrics.values, "laps"), metricValue(honest.metrics.values, "laps"));
    QVERIFY(metricValue(score.metrics.values, "lap_time_s")
            < metricValue(honest.metrics.values, "lap_time_s") / 4);
    QCOMPARE(score.score, 0.0);
    QVERIFY(!score.passed);
    QVERIFY(score.implausible.rfind("a jump of ", 0) == 0);
    // It is the plausibility that keeps it from passing.
    forgery.implausible.clear();
    QVERIFY(scoreRun(lap, oval, forgery).passed);

    // The record was made with the ideal robot: it scores as the run of that robot only.
    const RobotSim::RobotProfile ideal;
    QVERIFY(scoreRun(lap, oval, real, &ideal).passed);
    const RobotSim::RobotProfile worn = *RobotSim::loadProfile("worn").profile;
    const RunScore other = scoreRun(lap, oval, real, &worn);
    QCOMPARE(other.score, 0.0);
    QVERIFY(!other.passed);
    QCOMPARE(other.implausible,
             std::string("the record's robot is \"ideal\", not the one it was run with, \"worn\""));
}

// A speed the typical robot reaches on a full battery is beyond the ideal one's.
void TestGradingRecords::topSpeedIsTheRecordsRobots()
{
    const QByteArray fast = forged(m_lineFollower, [](int i, QList<QByteArray> &f) {
        if (i == 300)
            f[5] = "32.500";
    });
    const RecordData ideal = *parseRecord(fast.toStdString());
    QCOMPARE(ideal.implausible, std::string("a speed of 32.5 cm/s at 3.000 s, above the robot's "
                                            "top speed of 30 cm/s"));
    const std::string typical = RobotSim::profileToJson(RobotSim::defaultProfile());
    QByteArray named = fast;
    named.replace("\"seed\":", "\"profile\":" + QByteArray::fromStdString(typical) + ",\"seed\":");
    const Outcome<RecordData> record = parseRecord(named.toStdString());
    QVERIFY2(record, record.error().c_str());
    QCOMPARE(record->profile, RobotSim::defaultProfile());
    QCOMPARE(record->implausible, std::string());
    // A header whose profile cannot be read is no record.
    named.replace("\"sonar_range_cm\":400", "\"sonar_range_cm\":4000");
    QCOMPARE(parseRecord(named.toStdString()).error(),
             std::string("line 1: profile: sonar_range_cm: 4000 is out of range: must be from "
                         "10 to 1000"));
}

void TestGradingRecords::notesAndEnds()
{
    const QVector<Sample> still = drive(pose(0, 70, 100, 90), 0, 1);
    const QByteArray notes = eventRow(1, "note", "time.sleep") + eventRow(1, "note", "time.sleep")
                             + eventRow(1, "note", "second robot")
                             + eventRow(1, "note", "a name, quoted");
    const Challenge park = *loadChallenge("park");
    const RobotSim::WorldMap world = *variantWorld(park.variants.front());
    const struct
    {
        QByteArray end;
        QString how;
        QString status;
    } cases[] = {
        {eventRow(1, "end", "hung", "10"), "hung", "not finished"},
        {eventRow(1, "end", "wall limit", "20"), "wall limit", "not finished"},
        {eventRow(1, "end", "exit", "0"), "exit", "finished"},
    };
    for (const auto &c : cases) {
        const Outcome<RecordData> record =
            parseRecord(recordOf(still, notes + c.end).toStdString());
        QVERIFY2(record, record.error().c_str());
        QCOMPARE(record->notes, std::vector<std::string>({"time.sleep", "time.sleep",
                                                          "second robot", "a name, quoted"}));
        QVERIFY(record->end && record->implausible.empty());
        QCOMPARE(QString::fromStdString(record->end->how), c.how);
        const RunScore score = scoreRun(park, world, *record);
        QCOMPARE(QString::fromStdString(score.status), c.status);
        if (c.status != QLatin1String("finished"))
            QVERIFY(score.score == 0 && !score.passed);
    }
}

void TestGradingRecords::restAndArrival_data()
{
    QTest::addColumn<double>("fast");   // cm/s for 3 s
    QTest::addColumn<int>("slowing");   // then samples at 4.5 cm/s
    QTest::addColumn<int>("still");     // then samples standing still
    QTest::addColumn<bool>("spinning"); // turning on the spot while it stands
    QTest::addColumn<double>("rest");
    QTest::addColumn<double>("arrival");

    QTest::newRow("slows, stands 0.5 s") << 18.0 << 50 << 50 << false << 0.5 << 4.5;
    QTest::newRow("stops at full speed, stands 1 s") << 30.0 << 0 << 100 << false << 1.0 << 30.0;
    QTest::newRow("slows for its last sample") << 30.0 << 1 << 100 << false << 1.0 << 30.0;
    QTest::newRow("ends while driving") << 30.0 << 0 << 0 << false << 0.0 << 30.0;
    QTest::newRow("spins on the spot at the end") << 18.0 << 50 << 50 << true << 0.0 << 4.5;
}

// The rest the run ended in, from the last sample that shows the robot moving to the
// run's end, and the highest speed over the half second before it came to rest.
void TestGradingRecords::restAndArrival()
{
    QFETCH(double, fast);
    QFETCH(int, slowing);
    QFETCH(int, still);
    QFETCH(bool, spinning);
    QFETCH(double, rest);
    QFETCH(double, arrival);
    QVector<Sample> path = drive(pose(0, 100, 100, 90), fast, 3);
    path = then(path, drive(path.constLast(), 4.5, slowing * 0.01));
    const int stopped = path.size();
    path = then(path, drive(path.constLast(), 0, still * 0.01));
    for (int i = stopped; spinning && i < path.size(); ++i) {
        path[i].bearing += i - stopped + 1;
        path[i].leftDuty = 10;
        path[i].rightDuty = -10;
    }
    const double end = path.constLast().time;
    const Challenge park = *loadChallenge("park");
    const RobotSim::WorldMap world = *variantWorld(park.variants.front());
    const RecordData record =
        *parseRecord(recordOf(path, eventRow(end, "end", "exit", "0")).toStdString());
    QVERIFY2(record.implausible.empty(), record.implausible.c_str());
    const MetricValues v = computeMetrics(park, world, record).values;
    QCOMPARE(metricValue(v, "rest_s"), rest);
    QCOMPARE(metricValue(v, "arrival_speed_cm_s"), arrival);
    QCOMPARE(metricValue(v, "time_to_stop_s"), rest > 0 ? record.samples[stopped].time : end);
}

void TestGradingRecords::parkWall_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("bearing");
    QTest::addColumn<double>("distance");
    QTest::addColumn<double>("facing");

    // The parking world's wall stands at x = 240 from y = 40 to 160.
    QTest::newRow("square on, 10 cm") << 222.0 << 100.0 << 90.0 << 10.0 << 0.0;
    QTest::newRow("askew, straight ahead") << 222.0 << 100.0 << 100.0 << 10.28 << 10.0;
    // The front 10 cm from the floor's north side, facing it: away from the wall to park
    // at, so measured to that wall's nearest point, [240, 160].
    QTest::newRow("at the north edge") << 230.0 << 182.0 << 0.0 << 16.17 << 155.56;
    QTest::newRow("at the east edge, behind the wall") << 282.0 << 100.0 << 90.0 << 34.0
                                                       << 180.0;
    QTest::newRow("beside the wall, facing past it") << 220.0 << 20.0 << 90.0 << 20.28 << 45.0;
}

// The final pose against the wall the challenge names, not the nearest one.
void TestGradingRecords::parkWall()
{
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, bearing);
    QFETCH(double, distance);
    QFETCH(double, facing);
    const Challenge park = *loadChallenge("park");
    const RobotSim::WorldMap world = *variantWorld(park.variants.front());
    const RecordData record = *parseRecord(
        recordOf(drive(pose(0, x, y, bearing), 0, 1), eventRow(1, "end", "exit", "0"))
            .toStdString());
    const MetricValues v = computeMetrics(park, world, record).values;
    QVERIFY2(qAbs(metricValue(v, "final_distance_cm") - distance) < 0.1,
             qPrintable(QString::number(metricValue(v, "final_distance_cm"))));
    QVERIFY2(qAbs(metricValue(v, "facing_error_deg") - facing) < 0.1,
             qPrintable(QString::number(metricValue(v, "facing_error_deg"))));
}

// The room explored counts the cells the centre passed, not the path's length: driving
// back and forth on the spot covers a few cells however long it drives.
void TestGradingRecords::roomExplored()
{
    const Challenge avoid = *loadChallenge("wall-avoid");
    const RobotSim::WorldMap boxes = *variantWorld(avoid.variants.front());
    const auto explored = [&](const QVector<Sample>& path) {
        const RecordData record = *parseRecord(
            recordOf(path, eventRow(path.constLast().time, "end", "time limit", "60"))
                .toStdString());
        return computeMetrics(avoid, boxes, record).values;
    };
    // 200 cm straight across the middle, west to east: 21 of the room's cells.
    const MetricValues across = explored(drive(pose(0, 50.5, 100.5, 90), 25, 8));
    const double reachable = 100 * 21 / metricValue(across, "explored_pct");
    QVERIFY2(reachable > 400 && reachable < 600, qPrintable(QString::number(reachable)));
    // 15 cm back and forth for 30 s: 2 cells, over four times the path.
    QVector<Sample> shuttle = drive(pose(0, 150.5, 100.5, 90), 30, 0.5);
    for (int i = 0; i < 60; ++i)
        shuttle = then(shuttle, drive(shuttle.constLast(), i % 2 ? 30 : -30, 0.5));
    const MetricValues onTheSpot = explored(shuttle);
    QVERIFY(metricValue(onTheSpot, "distance_cm") > 4 * metricValue(across, "distance_cm"));
    QCOMPARE(qRound(metricValue(onTheSpot, "explored_pct") * reachable / 100), 2);
    const Formula &score = *avoid.score;
    QVERIFY(score.evaluate(onTheSpot) < score.evaluate(across) / 5);
}

void TestGradingRecords::targetZoneAndTimedLaps()
{
    QByteArray json = R"({"seeds": [1], "variants": [{"name": "a", "world": "oval"}],
        "target": [150, 100], "zone": {"from": [100, 50], "to": [200, 80]},
        "laps": {"timed_s": 60},
        "metrics": ["target_distance_cm", "zone_time_s", "timed_laps", "laps"],
        "score": "timed_laps", "pass": ["zone_time_s at least 1"]})";
    const ChallengeLoad load = parseChallenge(json.toStdString(), "c.json");
    QVERIFY2(load, load.error().c_str());
    const RobotSim::WorldMap oval = *variantWorld(load->variants.front());
    const RecordData real = *parseRecord(m_lineFollower.toStdString());
    const RunMetrics metrics = computeMetrics(*load, oval, real);
    const MetricValues &v = metrics.values;
    int within = 0;
    for (int end : metrics.lapEnds)
        within += real.samples[end].time <= 60 ? 1 : 0;
    QVERIFY(metricValue(v, "laps") > within && within >= 1);
    QCOMPARE(metricValue(v, "timed_laps"), double(within));
    const Sample &last = real.samples.back();
    QCOMPARE(metricValue(v, "target_distance_cm"), std::hypot(last.x - 150, last.y - 100));

    // Straight through the zone: 30 cm of it at 20 cm/s.
    const QVector<Sample> through = drive(pose(0, 150.5, 40, 0), 20, 4);
    const RecordData crossing =
        *parseRecord(recordOf(through, eventRow(4, "end", "exit", "0")).toStdString());
    const double inZone =
        metricValue(computeMetrics(*load, oval, crossing).values, "zone_time_s");
    QVERIFY2(qAbs(inZone - 1.5) < 0.02, qPrintable(QString::number(inZone)));
}

void TestGradingRecords::placesRequiredAndChecked_data()
{
    QTest::addColumn<QByteArray>("places");
    QTest::addColumn<QString>("metric");
    QTest::addColumn<QString>("error");

    QTest::newRow("park without its wall")
        << QByteArray() << "final_error_cm"
        << "c.json: park_wall: missing: final_error_cm is measured against it, \"east\" or "
           "{\"from\": [x, y], \"to\": [x, y]}";
    QTest::newRow("target missing")
        << QByteArray() << "target_distance_cm"
        << "c.json: target: missing: target_distance_cm is measured against it, [x, y]";
    QTest::newRow("zone missing")
        << QByteArray() << "zone_time_s"
        << "c.json: zone: missing: zone_time_s is measured against it, {\"from\": [x, y], "
           "\"to\": [x, y]}";
    QTest::newRow("wall on no wall")
        << QByteArray(R"("park_wall": {"from": [200, 40], "to": [200, 160]},)")
        << "final_error_cm"
        << "c.json: park_wall: [200, 40] to [200, 160] does not lie on a wall or a box of the "
           "world of variants[0]";
    QTest::newRow("no such side")
        << QByteArray(R"("park_wall": "up",)") << "final_error_cm"
        << "c.json: park_wall: \"up\" is no side of the floor (north, east, south, west), nor "
           "{\"from\": [x, y], \"to\": [x, y]}";
    QTest::newRow("target off the floor")
        << QByteArray(R"("target": [400, 10],)") << "target_distance_cm"
        << "c.json: target: [400, 10] lies outside the floor of variants[0]";
    QTest::newRow("zone not a point")
        << QByteArray(R"("zone": {"from": [1, 2], "to": 3},)") << "zone_time_s"
        << "c.json: zone.to: must be a point [x, y] in cm";
    QTest::newRow("zone without area")
        << QByteArray(R"("zone": {"from": [1, 2], "to": [1, 30]},)") << "zone_time_s"
        << "c.json: zone: must be a rectangle with sides longer than 0";
    QTest::newRow("a side is fine") << QByteArray(R"("park_wall": "east",)")
                                    << "final_error_cm" << QString();
    QTest::newRow("the parking wall is fine")
        << QByteArray(R"("park_wall": {"from": [240, 160], "to": [240, 60]},)")
        << "facing_error_deg" << QString();
}

void TestGradingRecords::placesRequiredAndChecked()
{
    QFETCH(QByteArray, places);
    QFETCH(QString, metric);
    QFETCH(QString, error);
    const QByteArray json = R"({"seeds": [1], "variants": [{"name": "a", "world": "parking"}],)"
                            + places + R"( "metrics": ["time_s"], "score": "1", "pass": [")"
                            + metric.toUtf8() + R"( at most 2"]})";
    const ChallengeLoad load = parseChallenge(json.toStdString(), "c.json");
    QCOMPARE(QString::fromStdString(load.error()), error);
    QCOMPARE(bool(load), error.isEmpty());
}

QTEST_GUILESS_MAIN(TestGradingRecords)
#include "tst_grading_records.moc"
