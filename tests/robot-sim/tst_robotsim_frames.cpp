// SPDX-License-Identifier: GPL-3.0-or-later
// Frame reading on the simulated robot's side: every command of the table decodes to
// its meaning, frames are found among garbage, across cut reads and with header bytes
// inside their parameters, and the reader survives any input.
#include "rovanta/sim/commands.h"
#include "rovanta/sim/framereader.h"

#include <QRandomGenerator>
#include "stdstrings.h"

#include <QtTest>

using namespace RobotSim;

namespace {

// A frame from its first bytes in hex ("AA FF F6 9C 64"), zero-filled to 19 bytes.
QByteArray frame(const char *hex)
{
    QByteArray bytes = QByteArray::fromHex(hex);
    bytes.append(QByteArray(FrameSize - bytes.size(), '\0'));
    return bytes;
}

// What a reader made of a stream: the meanings of its frames, and the skipped bytes.
struct Reading
{
    QStringList meanings;
    int skippedBytes = 0;
};

Reading describe(const std::vector<StreamItem> &items)
{
    Reading reading;
    for (const StreamItem &item : items) {
        if (item.kind == StreamItem::Skipped) {
            reading.skippedBytes += item.bytes.size();
            continue;
        }
        const std::optional<Command> command = decodeFrame(item.bytes);
        reading.meanings << (command ? qtText(describeCommand(*command))
                                     : QStringLiteral("(undecodable)"));
    }
    return reading;
}

// Feeds the stream in pieces of `piece` bytes; what waits at the end counts as skipped.
Reading readInPieces(const QByteArray &stream, int piece)
{
    FrameReader reader;
    std::vector<StreamItem> items;
    for (int at = 0; at < stream.size(); at += piece) {
        const std::vector<StreamItem> more = reader.feed(view(stream.mid(at, piece)));
        items.insert(items.end(), more.begin(), more.end());
    }
    Reading reading = describe(items);
    reading.skippedBytes += reader.pendingSize();
    return reading;
}

} // namespace

class TestRobotSimFrames : public QObject
{
    Q_OBJECT

private slots:
    void decodesEveryCommand_data();
    void decodesEveryCommand();
    void refusesBrokenFrames_data();
    void refusesBrokenFrames();
    void findsFramesInStream_data();
    void findsFramesInStream();
    void readsSameInAnyPieces_data();
    void readsSameInAnyPieces();
    void keepsAtMostOneFrameWaiting();
    void survivesAnyInput();
};

void TestRobotSimFrames::decodesEveryCommand_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("meaning");

    QTest::newRow("battery") << frame("AA FF D7") << "read battery";
    QTest::newRow("obstacles") << frame("AA FF D5") << "read obstacles";
    QTest::newRow("buttons") << frame("AA FF D6") << "read buttons";
    QTest::newRow("compass") << frame("AA FF AC") << "read compass";
    QTest::newRow("sonar") << frame("AA FF AB") << "read sonar";
    QTest::newRow("line sensors") << frame("AA FF D8") << "read line sensors";
    QTest::newRow("analog 0") << frame("AA FF DF") << "read analog 0";
    QTest::newRow("analog 1") << frame("AA FF DE") << "read analog 1";
    QTest::newRow("analog 2") << frame("AA FF DD") << "read analog 2";
    QTest::newRow("analog 3") << frame("AA FF DC") << "read analog 3";
    QTest::newRow("analog 4") << frame("AA FF DB") << "read analog 4";
    QTest::newRow("analog 5") << frame("AA FF DA") << "read analog 5";
    QTest::newRow("LED on") << frame("AA FF FD 01") << "LED on";
    QTest::newRow("LED off") << frame("AA FF FD 00") << "LED off";
    QTest::newRow("IR on") << frame("AA FF F8 01") << "IR on";
    QTest::newRow("IR off") << frame("AA FF F8") << "IR off";
    QTest::newRow("duty -100 100") << frame("AA FF F6 9C 64") << "motor duty left -100 right 100";
    QTest::newRow("duty -1 0") << frame("AA FF F6 FF 00") << "motor duty left -1 right 0";
    QTest::newRow("duty 0 0") << frame("AA FF F6") << "motor duty left 0 right 0";
    QTest::newRow("brake") << frame("AA FF F5 64 64") << "brake left 100 right 100";
    QTest::newRow("buzzer 1000") << frame("AA FF AD 31 30 30 30") << "buzzer 1000 Hz";
    QTest::newRow("buzzer 31") << frame("AA FF AD 33 31") << "buzzer 31 Hz";
    QTest::newRow("buzzer 12000") << frame("AA FF AD 31 32 30 30 30") << "buzzer 12000 Hz";
    QTest::newRow("LCD 1 Hi") << frame("AA FF FA 48 69") << "LCD line 1 \"Hi\"";
    QTest::newRow("LCD 2 empty") << frame("AA FF F9") << "LCD line 2 \"\"";
    QTest::newRow("LCD 16 chars")
        << QByteArray::fromHex("AAFFFA") + QByteArray("0123456789abcdef")
        << "LCD line 1 \"0123456789abcdef\"";
    // A character the panel could not send arrives as 00 and keeps its place.
    QTest::newRow("LCD hole and Latin-1") << frame("AA FF F9 41 00 E9 42")
                                          << "LCD line 2 \"A ?B\"";
    QTest::newRow("pan 145") << frame("AA FF FC 91") << "pan servo 145";
    QTest::newRow("tilt 60") << frame("AA FF FB 3C") << "tilt servo 60";
    QTest::newRow("lift 100") << frame("AA FF 9F 64") << "lift servo 100";
    QTest::newRow("grip 50") << frame("AA FF AA 32") << "grip servo 50";
}

void TestRobotSimFrames::decodesEveryCommand()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, meaning);

    const std::optional<Command> command = decodeFrame(view(bytes));
    QVERIFY2(command, bytes.toHex(' ').constData());
    QCOMPARE(describeCommand(*command), meaning);
}

void TestRobotSimFrames::refusesBrokenFrames_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("18 bytes") << frame("AA FF D7").left(18);
    QTest::newRow("20 bytes") << frame("AA FF D7") + '\0';
    QTest::newRow("wrong header") << frame("AA FE D7");
    QTest::newRow("unknown code") << frame("AA FF 00");
    QTest::newRow("read with a parameter") << frame("AA FF D7 01");
    QTest::newRow("LED 2") << frame("AA FF FD 02");
    QTest::newRow("IR with a second byte") << frame("AA FF F8 01 01");
    QTest::newRow("duty -101") << frame("AA FF F6 9B 00");
    QTest::newRow("duty 101") << frame("AA FF F6 00 65");
    QTest::newRow("duty third byte") << frame("AA FF F6 00 00 01");
    QTest::newRow("buzzer letter") << frame("AA FF AD 31 41");
    QTest::newRow("buzzer digit after fill") << frame("AA FF AD 31 00 30");
    QTest::newRow("servo second byte") << frame("AA FF FC 91 01");
}

void TestRobotSimFrames::refusesBrokenFrames()
{
    QFETCH(QByteArray, bytes);
    QVERIFY2(!decodeFrame(view(bytes)), bytes.toHex(' ').constData());
}

namespace {

struct StreamCase
{
    const char *name;
    QByteArray stream;
    QStringList meanings;
    int skippedBytes;
};

QVector<StreamCase> streamCases()
{
    const QByteArray battery = frame("AA FF D7");
    const QByteArray ledOn = frame("AA FF FD 01");
    const QByteArray hello = frame("AA FF FA 48 65 6C 6C 6F");
    const QString fiveUnknown = QStringLiteral("LCD line 1 \"%1\"").arg(QString(5, '?'));

    return {
        {"one frame", battery, {"read battery"}, 0},
        {"two frames", battery + ledOn, {"read battery", "LED on"}, 0},
        {"garbage before", QByteArray::fromHex("0102AA03FF") + battery, {"read battery"}, 5},
        {"garbage between", battery + QByteArray("xyz\xAA\xFF", 5) + ledOn,
         {"read battery", "LED on"}, 5},
        {"garbage after", battery + QByteArray::fromHex("0102"), {"read battery"}, 2},
        {"header with unknown code", QByteArray::fromHex("AAFF01") + ledOn, {"LED on"}, 3},
        {"doubled header bytes", QByteArray::fromHex("AAAAFFFF") + battery, {"read battery"}, 4},
        // AA FF before a frame reads as the start of a grip frame, until the frame's
        // code lands where the grip frame needs a zero.
        {"stray header before frame", QByteArray::fromHex("AAFF") + battery,
         {"read battery"}, 2},
        {"stray header before grip", QByteArray::fromHex("AAFF") + frame("AA FF AA 64"),
         {"grip servo 100"}, 2},
        {"grip at AA", frame("AA FF AA AA") + battery, {"grip servo 170", "read battery"}, 0},
        {"grip at FF", frame("AA FF AA FF") + battery, {"grip servo 255", "read battery"}, 0},
        {"duty FF FF", frame("AA FF F6 FF FF") + ledOn,
         {"motor duty left -1 right -1", "LED on"}, 0},
        {"pan at FF", frame("AA FF FC FF") + ledOn, {"pan servo 255", "LED on"}, 0},
        {"pan at AA then grip at FF", frame("AA FF FC AA") + frame("AA FF AA FF"),
         {"pan servo 170", "grip servo 255"}, 0},
        {"LCD text holding header bytes", frame("AA FF FA AA FF D7 AA FF") + ledOn,
         {fiveUnknown, "LED on"}, 0},
        // A frame cut short by the next one: the cut one is dropped, the next one kept.
        {"cut read then frame", battery.left(7) + ledOn, {"LED on"}, 7},
        {"cut duty then frame", frame("AA FF F6 9C").left(4) + battery, {"read battery"}, 4},
        {"cut buzzer then frame", frame("AA FF AD 31 30").left(5) + battery,
         {"read battery"}, 5},
        {"cut header then frame", QByteArray::fromHex("AAFFD7") + hello,
         {"LCD line 1 \"Hello\""}, 3},
        {"cut frame at the end", ledOn + battery.left(10), {"LED on"}, 10},
        {"nothing", QByteArray(), {}, 0},
    };
}

void addStreamColumns()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("meanings");
    QTest::addColumn<int>("skippedBytes");
    QTest::addColumn<int>("piece");
}

} // namespace

void TestRobotSimFrames::findsFramesInStream_data()
{
    addStreamColumns();
    for (const StreamCase &c : streamCases())
        QTest::newRow(c.name) << c.stream << c.meanings << c.skippedBytes << 0;
}

void TestRobotSimFrames::findsFramesInStream()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, meanings);
    QFETCH(int, skippedBytes);

    const Reading reading = describe(readStream(view(stream)));
    QCOMPARE(reading.meanings, meanings);
    QCOMPARE(reading.skippedBytes, skippedBytes);
}

// The same streams through a FrameReader fed in pieces: byte by byte, in short reads,
// and in reads that cut every frame somewhere else.
void TestRobotSimFrames::readsSameInAnyPieces_data()
{
    addStreamColumns();
    for (const StreamCase &c : streamCases()) {
        for (int piece : {1, 2, 5, 18, 20}) {
            QTest::addRow("%s, pieces of %d", c.name, piece)
                << c.stream << c.meanings << c.skippedBytes << piece;
        }
    }
}

void TestRobotSimFrames::readsSameInAnyPieces()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, meanings);
    QFETCH(int, skippedBytes);
    QFETCH(int, piece);

    const Reading reading = readInPieces(stream, piece);
    QCOMPARE(reading.meanings, meanings);
    QCOMPARE(reading.skippedBytes, skippedBytes);
}

void TestRobotSimFrames::keepsAtMostOneFrameWaiting()
{
    FrameReader reader;
    const std::vector<StreamItem> items = reader.feed(stdBytes(QByteArray(5000, '\x01') + "\xAA\xFF\xD7"));
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.front().bytes.size(), 5000);
    QCOMPARE(reader.pendingSize(), 3);

    const std::vector<StreamItem> rest = reader.feed(std::string(16, '\0'));
    QCOMPARE(rest.size(), 1);
    QCOMPARE(rest.front().kind, StreamItem::Frame);
    QCOMPARE(reader.pendingSize(), 0);
}

// Random bytes, with headers and codes mixed in often, through the entry point a fuzzer
// uses: every byte is accounted for once, in order, and every frame decodes.
void TestRobotSimFrames::survivesAnyInput()
{
    QRandomGenerator random(2024);
    const char alphabet[] = {'\xAA', '\xFF', '\xD7', '\xFA', '\xF6', '\0', '1', '\x64'};
    for (int round = 0; round < 200; ++round) {
        QByteArray data(int(random.bounded(400)), '\0');
        for (char &byte : data)
            byte = random.bounded(2) ? alphabet[random.bounded(int(sizeof alphabet))]
                                     : char(random.bounded(256));
        const QByteArray raw = QByteArray::fromRawData(data.constData(), data.size());
        QByteArray joined;
        for (const StreamItem &item : readStream(view(raw))) {
            if (item.kind == StreamItem::Frame)
                QVERIFY2(decodeFrame(item.bytes), qtBytes(item.bytes).toHex(' ').constData());
            joined += qtBytes(item.bytes);
        }
        QCOMPARE(joined, data);
    }
}

QTEST_GUILESS_MAIN(TestRobotSimFrames)
#include "tst_robotsim_frames.moc"
