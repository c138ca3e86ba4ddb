// SPDX-License-Identifier: GPL-3.0-or-later
// The scope's plain functions without widgets: the run record reader on good and
// damaged records, the reply texts of a real robot's record, writing a time range
// back out, the min/max reduction of long series, and the window of live samples.
#include "rovanta/scoring/recordfile.h"
#include "recordfixture.h"
#include "reduction.h"
#include "runrecord.h"
#include "samplewindow.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace Scope;

class TestScopeRecord : public QObject
{
    Q_OBJECT

private slots:
    void readsSimulatorRecord();
    void readsRealRobotRecord();
    void damagedRecords_data();
    void damagedRecords();
    void missingFileIsNamed();
    void replyTexts_data();
    void replyTexts();
    void writesTimeRangeBack();
    void reductionKeepsEachColumnsExtremes();
    void reductionLeavesShortSeriesWhole();
    void sampleWindowKeepsTheLastMinutes();
};

void TestScopeRecord::readsSimulatorRecord()
{
    ScopeFixture::CircleRun run;
    run.seconds = 4;
    const Outcome<RunRecord> read = parseRunRecord(ScopeFixture::circleRecord(run), "run.csv");
    QVERIFY2(read, read.error().c_str());
    const RunRecord &record = *read;
    QCOMPARE(record.source, QStringLiteral("robot-sim"));
    QCOMPARE(record.world, QStringLiteral("circle"));
    QVERIFY(record.hasPose);
    QCOMPARE(record.readings.size(), size_t(401));
    QCOMPARE(record.duration, 4.0);
    QCOMPARE(record.ending, QStringLiteral("exit 0"));
    QVERIFY(record.note.isEmpty());
    const size_t i = 250; // t = 2.5 s
    QCOMPARE(record.readings.time[i], 2.5);
    const QPointF position = ScopeFixture::circlePosition(run, 2.5);
    QCOMPARE(qRound(record.x[i] * 100), qRound(position.x() * 100));
    QCOMPARE(qRound(record.y[i] * 100), qRound(position.y() * 100));
    QCOMPARE(qRound(record.bearing[i] * 100),
             qRound(ScopeFixture::circleBearing(run, 2.5) * 100));
    QCOMPARE(record.readings.values[SonarChannel][i], float(ScopeFixture::circleSonar(2.5)));
    QCOMPARE(record.readings.values[FirstLineChannel + 3][i], 900.0f);
    QCOMPARE(record.readings.values[CompassChannel + 2][i], -2.0f);
    QCOMPARE(record.readings.values[FirstAnalogChannel + 5][i], float(25 + 500));
}

void TestScopeRecord::readsRealRobotRecord()
{
    const Outcome<RunRecord> read = parseRunRecord(ScopeFixture::robotRecord(20), "robot.csv");
    QVERIFY2(read, read.error().c_str());
    const RunRecord &record = *read;
    QVERIFY(!record.hasPose);
    QVERIFY(record.x.empty());
    // Four reading replies per round, each at its own time with only its channels.
    QCOMPARE(record.readings.size(), size_t(80));
    const auto &v = record.readings.values;
    QCOMPARE(v[SonarChannel][4], float(ScopeFixture::circleSonar(0.05)));
    QVERIFY(std::isnan(v[SonarChannel][5]));
    QCOMPARE(v[CompassChannel][5], 1.0f);
    QCOMPARE(v[CompassChannel + 2][5], -2.0f);
    QCOMPARE(v[FirstLineChannel + 7][6], 1.0f);
    QCOMPARE(v[BatteryChannel][7], 8.11f);
    QCOMPARE(record.readings.time[7], 0.08);
    QCOMPARE(record.ending, QStringLiteral("closed "));
    QVERIFY(record.note.isEmpty());
}

void TestScopeRecord::damagedRecords_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("message");

    const QByteArray good = ScopeFixture::circleRecord(ScopeFixture::CircleRun());
    const int head = good.indexOf('\n') + 1;
    const int columnsEnd = good.indexOf('\n', head) + 1;
    const QByteArray firstRows = good.left(good.indexOf('\n', columnsEnd + 600) + 1);
    // The x value of the row at 0.02 s, with a letter O for a zero.
    const int row = good.indexOf("\n0.020000,sample,") + 17;
    const QByteArray badNumber = good.left(row) + "1O5.2" + good.mid(good.indexOf(',', row));
    QByteArray version = good;
    version.replace("\"version\":1", "\"version\":2");
    QByteArray missing = good;
    missing.replace(",sonar_cm,", ",sonar,");
    missing.replace(",line7,", ",line_7,");
    QByteArray shortRow = firstRows;
    shortRow.replace("\n0.010000,sample,", "\n0.010000,sample\n");
    const QByteArray cut = firstRows.left(firstRows.size() - 40);
    const QByteArray noEnd = good.left(good.lastIndexOf("\n", good.size() - 2) + 1);

    QTest::newRow("empty file") << QByteArray() << false << "line 1: the file is empty";
    QTest::newRow("wrong first line")
        << QByteArray("time_s,event\n0,sample\n") << false << "line 1: not a run record";
    QTest::newRow("JSON of another format")
        << QByteArray("# {\"format\":\"other\",\"version\":1}\n") << false
        << "line 1: not a run record";
    QTest::newRow("unknown version") << version << false << "line 1: unknown record version 2";
    QTest::newRow("missing columns") << missing << false
                                     << "line 2: missing columns: sonar_cm, line7";
    QTest::newRow("no column names") << good.left(head) << false << "line 2: no column names";
    QTest::newRow("bad number") << badNumber << false
                                << "line 6: bad number \"1O5.2\" in column x_cm";
    QTest::newRow("short row in the middle")
        << shortRow << false << "line 5: 2 fields where the columns line has 34";
    QTest::newRow("cut last line is dropped with a note")
        << cut << true << "line " + QString::number(cut.count('\n') + 1) + " is cut short";
    QTest::newRow("no end row is noted")
        << noEnd << true << "the record ends without its end row";
}

void TestScopeRecord::damagedRecords()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, readable);
    QFETCH(QString, message);
    const Outcome<RunRecord> read = parseRunRecord(text, QStringLiteral("lab/run 3.csv"));
    QCOMPARE(bool(read), readable);
    const QString error = QString::fromStdString(read.error());
    // The grader reads a record by the same rule, and words what is wrong the same way.
    const Outcome<Grading::RecordData> graded = Grading::parseRecord(text.toStdString());
    QCOMPARE(bool(graded), readable);
    if (!readable)
        QCOMPARE(QStringLiteral("lab/run 3.csv: ") + QString::fromStdString(graded.error()), error);
    if (readable) {
        QVERIFY2(read->note.startsWith(message), qPrintable(read->note));
        // Every complete row before the cut one is kept.
        if (!text.endsWith('\n'))
            QCOMPARE(read->readings.size(), size_t(text.count('\n') - 3));
    } else {
        QVERIFY2(error.startsWith(QStringLiteral("lab/run 3.csv: ") + message),
                 qPrintable(error));
    }
}

void TestScopeRecord::missingFileIsNamed()
{
    const Outcome<RunRecord> read = readRunRecord(QStringLiteral("/nonexistent/run.csv"));
    QVERIFY(!read);
    const QString error = QString::fromStdString(read.error());
    QVERIFY2(error.startsWith(QStringLiteral("/nonexistent/run.csv: cannot open")),
             qPrintable(error));
}

void TestScopeRecord::replyTexts_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QList<int>>("channels");
    QTest::addColumn<QList<float>>("values");

    QTest::newRow("battery") << QByteArray("BV8.20\\r\\n") << QList<int>{BatteryChannel}
                             << QList<float>{8.2f};
    QTest::newRow("sonar") << QByteArray("SN142") << QList<int>{SonarChannel}
                           << QList<float>{142};
    QTest::newRow("compass") << QByteArray("CP270,-3,2\\n")
                             << QList<int>{CompassChannel, CompassChannel + 1, CompassChannel + 2}
                             << QList<float>{270, -3, 2};
    QTest::newRow("line sensors") << QByteArray("AD1,2,3,4,5,6,7,1023")
                                  << QList<int>{FirstLineChannel, FirstLineChannel + 7}
                                  << QList<float>{1, 1023};
    QTest::newRow("analog 4") << QByteArray("AC4517") << QList<int>{FirstAnalogChannel + 4}
                              << QList<float>{517};
    QTest::newRow("obstacles right")
        << QByteArray("OB2") << QList<int>{ObstacleLeftChannel, ObstacleRightChannel}
        << QList<float>{0, 1};
    QTest::newRow("button") << QByteArray("BU3") << QList<int>{ButtonChannel}
                            << QList<float>{3};
    QTest::newRow("seven line values") << QByteArray("AD1,2,3,4,5,6,7") << QList<int>()
                                       << QList<float>();
    QTest::newRow("analog channel 6") << QByteArray("AC6100") << QList<int>() << QList<float>();
    QTest::newRow("garbled") << QByteArray("SN1x2") << QList<int>() << QList<float>();
    QTest::newRow("unknown tag") << QByteArray("ZZ5") << QList<int>() << QList<float>();
}

void TestScopeRecord::replyTexts()
{
    QFETCH(QByteArray, reply);
    QFETCH(QList<int>, channels);
    QFETCH(QList<float>, values);
    std::array<float, ChannelCount> row;
    row.fill(NAN);
    QCOMPARE(parseReplyText(reply, row), !channels.isEmpty());
    for (int i = 0; i < channels.size(); ++i)
        QCOMPARE(row[channels[i]], values[i]);
    if (channels.isEmpty())
        return;
    // The texts written for a live export read back as the same values.
    std::array<float, ChannelCount> again;
    again.fill(NAN);
    const auto replies = Scope::replyTexts(row);
    QVERIFY(!replies.empty());
    for (const auto &written : replies)
        QVERIFY2(parseReplyText(written.second, again), written.second.constData());
    for (int i = 0; i < channels.size(); ++i)
        QCOMPARE(again[channels[i]], values[i]);
}

void TestScopeRecord::writesTimeRangeBack()
{
    ScopeFixture::CircleRun run;
    run.seconds = 3;
    const Outcome<RunRecord> read = parseRunRecord(ScopeFixture::circleRecord(run), "run.csv");
    QVERIFY(read);
    const RunRecord &record = *read;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QVERIFY(writeRecordRange(record, 1.0, 2.0, out));
    const Outcome<RunRecord> readPart = parseRunRecord(out.data(), "part.csv");
    QVERIFY2(readPart, readPart.error().c_str());
    const RunRecord &part = *readPart;
    QCOMPARE(part.readings.size(), size_t(101));
    QCOMPARE(part.readings.time.front(), 1.0);
    QCOMPARE(part.readings.time.back(), 2.0);
    QCOMPARE(part.x[50], record.x[150]);
    QCOMPARE(part.world, record.world);
}

void TestScopeRecord::reductionKeepsEachColumnsExtremes()
{
    constexpr size_t Count = 100000;
    constexpr int Columns = 400;
    std::vector<double> time(Count);
    std::vector<float> value(Count);
    QRandomGenerator random(5);
    for (size_t i = 0; i < Count; ++i) {
        time[i] = i * 0.01;
        value[i] = static_cast<float>(random.bounded(1000));
    }
    value[12345] = 5000; // a spike one sample wide
    const double from = 100;
    const double to = 900;
    const QVector<QPointF> points =
        reduceToColumns(time.data(), value.data(), Count, from, to, Columns);
    QVERIFY(points.size() <= 2 * Columns + 4);
    QVERIFY(points.first().x() < from && points.last().x() > to);
    for (int i = 1; i < points.size(); ++i)
        QVERIFY(points[i].x() > points[i - 1].x());
    // Each column's lowest and highest value are among the points.
    const double width = (to - from) / Columns;
    for (int column = 0; column < Columns; column += 37) {
        float low = INFINITY;
        float high = -INFINITY;
        float keptLow = INFINITY;
        float keptHigh = -INFINITY;
        for (size_t i = 0; i < Count; ++i) {
            if (std::floor((time[i] - from) / width) == column) {
                low = std::min(low, value[i]);
                high = std::max(high, value[i]);
            }
        }
        for (const QPointF &point : points) {
            if (std::floor((point.x() - from) / width) == column) {
                keptLow = std::min<float>(keptLow, point.y());
                keptHigh = std::max<float>(keptHigh, point.y());
            }
        }
        QCOMPARE(keptLow, low);
        QCOMPARE(keptHigh, high);
    }
    QVERIFY(std::any_of(points.begin(), points.end(),
                        [](const QPointF &p) { return p.y() == 5000; }));
}

void TestScopeRecord::reductionLeavesShortSeriesWhole()
{
    const std::vector<double> time{0, 1, 2, 3, 4, 5};
    const std::vector<float> value{1, NAN, 3, 4, 5, 6};
    const QVector<QPointF> points =
        reduceToColumns(time.data(), value.data(), time.size(), 1.5, 3.5, 100);
    // The visible points, the one just before and after, and no NaN.
    QCOMPARE(points, (QVector<QPointF>{{2, 3}, {3, 4}, {4, 5}}));
    QVERIFY(reduceToColumns(time.data(), value.data(), 0, 0, 1, 10).isEmpty());
}

void TestScopeRecord::sampleWindowKeepsTheLastMinutes()
{
    SampleWindow window(600, 100);
    std::array<float, ChannelCount> row{};
    // 25 minutes at 100 samples a second: the columns are moved back several times.
    for (int i = 0; i < 150000; ++i) {
        row[SonarChannel] = static_cast<float>(i);
        window.append(i * 0.01, row);
    }
    QVERIFY(window.count() >= 60000 && window.count() <= 60001);
    const auto &columns = window.columns();
    QVERIFY(columns.time[window.begin()] >= 1499.99 - 600.001);
    QVERIFY(columns.time[window.begin() - 1] < 1499.99 - 599.999);
    QCOMPARE(columns.values[SonarChannel][window.end() - 1], 149999.0f);
    QCOMPARE(double(columns.values[SonarChannel][window.begin()]),
             std::round(columns.time[window.begin()] * 100));
    QVERIFY(window.bytes() < 2 * 60002 * (8 + 4 * ChannelCount));
}

QTEST_GUILESS_MAIN(TestScopeRecord)
#include "tst_scope_record.moc"
