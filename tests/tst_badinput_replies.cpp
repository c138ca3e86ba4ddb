// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes on the serial line that no well-behaved robot sends: replies cut into single
// bytes, several replies in one read, a megabyte without a tag, zero bytes, invalid and
// overlong UTF-8, numbers too long or not finite, and huge field counts. Each case says
// what the panel shows; in none of them does it crash, hang, or lose what it showed
// before, and it shows the next whole reply as usual. Cases that depend on how the line
// cuts the bytes go through the real window and a pseudo-terminal; the others through
// the plain reply reader, which can take inputs larger than a terminal delivers at once.
// Well-formed replies are left to tst_replies and tst_readresponse.
#include "panelsession.h"
#include "replydisplays.h"
#include "rovanta/protocol/replies.h"
#include "robotport.h"

#include <QAbstractButton>
#include <QProgressBar>
#include <QSerialPort>
#include <QtTest>

#include <memory>

using Replies::Target;

namespace {

constexpr int Megabyte = 1 << 20;

// A megabyte of digits, separators, line ends, zero bytes and invalid UTF-8: no letter,
// so no tag can form wherever the reads cut it.
QByteArray megabyteWithoutTag()
{
    static const char pattern[] = "0123456789,.-+ \r\n\t\0\xff\xfe\xc3";
    const QByteArray piece(pattern, sizeof pattern - 1);
    return piece.repeated(Megabyte / piece.size() + 1).left(Megabyte);
}

QString replacement(int count = 1)
{
    return QString(count, QChar::ReplacementCharacter);
}

} // namespace

class TestBadInputReplies : public PanelSuite
{
    Q_OBJECT

private slots:
    void init();

    void plainReader_data();
    void plainReader();

    void oddReplyThroughPort_data();
    void oddReplyThroughPort();
    void eachReadIsTakenAlone_data();
    void eachReadIsTakenAlone();
    void megabyteWithoutTagShowsNothing();

private:
    RobotLink openRobot();
    QVariantMap shown() const;
    void deliverAsOneRead(const QByteArray &bytes);
    void checkNextReplyShown();

    int m_reads = 0; // how many times the port has announced bytes since it opened
};

void TestBadInputReplies::init()
{
    PanelSuite::init();
    m_reads = 0;
}

RobotLink TestBadInputReplies::openRobot()
{
    const RobotLink link = m_panel->openRobot();
    if (link != RobotLink::Open)
        return link;
    // Connected after the window's own reader, so the count goes up once it has read.
    connect(&robotPort, &QSerialPort::readyRead, &m_panel->window, [this] { ++m_reads; });
    return link;
}

QVariantMap TestBadInputReplies::shown() const
{
    return shownReplies(m_panel->window);
}

// Writes the bytes and waits until the panel has read them: the next write then
// reaches it as a read of its own.
void TestBadInputReplies::deliverAsOneRead(const QByteArray &bytes)
{
    const int reads = m_reads;
    QVERIFY(m_panel->robot->write(bytes));
    QTRY_VERIFY(m_reads > reads);
}

void TestBadInputReplies::checkNextReplyShown()
{
    QVERIFY(m_panel->robot->write("SN77\r\n"));
    QTRY_COMPARE(shown().value("tb_sonar").toString(), QString("77"));
}

void TestBadInputReplies::plainReader_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("target");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("barValue");
    QTest::addColumn<bool>("wrongConnection");

    auto row = [](const char *name, const QByteArray &received, Target target,
                  const QStringList &texts = {}, int bar = 0, bool wrong = false) {
        QTest::newRow(name) << received << int(target) << texts << bar << wrong;
    };
    const QByteArray zeros100k(100000, '0');

    row("1 MB without a tag", megabyteWithoutTag(), Target::None);
    row("1 MB of zero bytes", QByteArray(Megabyte, '\0'), Target::None);
    row("1 MB of letters, no tag", QByteArray("xyzBAV").repeated(Megabyte / 6), Target::None);
    row("tag after 1 MB of digits", QByteArray(Megabyte, '7') + "SN", Target::Sonar,
        {QString(Megabyte, '7')});

    row("zero byte inside the tag", QByteArray("B\0V12", 5), Target::None);
    row("zero byte right after the tag", QByteArray("BV\0" "12", 5), Target::Battery, {" v"});

    row("overlong encoding of B is no tag", "\xc1\x82V12", Target::None);
    row("invalid bytes before a tag keep it", "\xe2\x82" "BV7", Target::Battery,
        {replacement(2) + "7 v"});
    row("cut sequence in the value", "SN3\xe2\x82", Target::Sonar, {"3" + replacement(2)});
    row("UTF-8 surrogate in the value", "SN\xed\xa0\x80", Target::Sonar,
        {replacement(3)});

    row("BV 100 000 leading zeros", "BV" + zeros100k + "7.5", Target::Battery,
        {QString::fromLatin1(zeros100k) + "7.5 v"}, 7);
    row("BV 100 000 trailing zeros", "BV7.5" + zeros100k, Target::Battery,
        {"7.5" + QString::fromLatin1(zeros100k) + " v"}, 7);
    row("BV 400 digits beyond double", "BV" + QByteArray(400, '9'), Target::Battery,
        {QString(400, '9') + " v"}, 0);
    row("BV below the smallest double", "BV1e-400", Target::Battery, {"1e-400 v"}, 0);
    row("AC3 100 000 leading zeros", "AC3" + zeros100k + "512", Target::Analog, {"2.50v"});
    row("AC3 400 digits beyond double", "AC3" + QByteArray(400, '9'), Target::Analog,
        {"0.00v"});

    row("BV -inf", "BV-inf", Target::Battery, {"-inf v"}, 0);
    row("BV NaN", "BVNaN", Target::Battery, {"NaN v"}, 0);
    row("BV Infinity", "BVInfinity", Target::Battery, {"Infinity v"}, 0);
    row("AC3 inf", "AC3inf", Target::Analog, {"0.00v"});
    row("AC1 -nan", "AC1-nan", Target::Analog, {"0.00v"});

    row("CP a million commas", "CP" + QByteArray(1000000, ','), Target::Compass,
        {"", "", ""});
    row("CP 1 MB without a comma", "CP" + QByteArray(Megabyte, '7'), Target::Compass, {}, 0,
        true);
    row("AD half a million fields", "AD" + QByteArray("1,").repeated(500000), Target::LineSensors,
        {"1", "1", "1", "1", "1", "1", "1", "1"});
}

void TestBadInputReplies::plainReader()
{
    QFETCH(QByteArray, received);
    QFETCH(int, target);
    QFETCH(QStringList, texts);
    QFETCH(int, barValue);
    QFETCH(bool, wrongConnection);

    // Without a terminating zero behind the bytes, a read past their end shows up under
    // the sanitizers.
    const QByteArray raw = QByteArray::fromRawData(received.constData(), received.size());
    const Replies::Reply reply =
        Replies::readReply(std::string_view(raw.constData(), size_t(raw.size())));
    QCOMPARE(int(reply.target), target);
    QCOMPARE(QString::fromStdString(reply.texts.empty() ? "" : reply.texts.front()),
             texts.value(0));
    std::vector<std::string> expected;
    for (const QString &text : texts)
        expected.push_back(text.toStdString());
    QVERIFY(reply.texts == expected);
    QCOMPARE(reply.wrongConnection, wrongConnection);
    if (reply.target == Target::Battery)
        QCOMPARE(reply.barValue, barValue);
}

// Replies that reach the window whole, in one read.
void TestBadInputReplies::oddReplyThroughPort_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QVariantMap>("changed");

    const QVariantMap none;
    QTest::newRow("zero byte first") << QByteArray("\0BV12", 5) << none;
    QTest::newRow("only zero bytes") << QByteArray(64, '\0') << none;
    QTest::newRow("overlong encoding of B") << QByteArray("\xc1\x82V12") << none;
    QTest::newRow("invalid UTF-8 in the value")
        << QByteArray("SN\xff" "12\xc3") << QVariantMap{{"tb_sonar", replacement() + "12"
                                                                        + replacement()}};
    QTest::newRow("byte order mark first")
        << QByteArray("\xef\xbb\xbfSN5") << QVariantMap{{"tb_sonar", "5"}};
    QTest::newRow("U+FEFF in the value")
        << QByteArray("SN\xef\xbb\xbf" "5")
        << QVariantMap{{"tb_sonar", QString(QChar(0xFEFF)) + "5"}};
    QTest::newRow("BV -inf")
        << QByteArray("BV-inf\r\n") << QVariantMap{{"lb_bat", "-inf v"}, {"progres_bat", 0}};
    QTest::newRow("AC3 nan") << QByteArray("AC3nan\r\n") << QVariantMap{{"lb_adc3", "0.00v"}};
    QTest::newRow("AC2 inf") << QByteArray("AC2inf\r\n") << QVariantMap{{"lb_adc2", "0.00v"}};
    // Three of the robot's replies in one read: the first tag in the fixed order (BV)
    // wins and the other two stay in its value; their own displays keep their states.
    QTest::newRow("three replies in one read")
        << QByteArray("SN35\r\nBV7.40\r\nAC3512\r\n")
        << QVariantMap{{"lb_bat", "SN35\r\n7.40\r\nAC3512 v"}, {"progres_bat", 0}};
    // Tagged replies that name no valid state keep the indicators as they are.
    QTest::newRow("BU and OB in one read") << QByteArray("BU1\r\nOB3\r\n") << none;
}

void TestBadInputReplies::oddReplyThroughPort()
{
    QFETCH(QByteArray, received);
    QFETCH(QVariantMap, changed);
    OPEN_ROBOT(openRobot());
    const QVariantMap before = shown();
    QVariantMap expected = before;
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        expected[it.key()] = it.value();

    deliverAsOneRead(received);

    QCOMPARE(shown(), expected);
    QCOMPARE(m_panel->catcher.texts(), QStringList());
    checkNextReplyShown();
}

// The panel reads each read of the port on its own and keeps nothing between reads, so
// a reply cut into pieces shows what its first piece says, if that piece holds a tag.
void TestBadInputReplies::eachReadIsTakenAlone_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QVariantMap>("changed");
    QTest::addColumn<QStringList>("notices");

    auto bytes = [](const QByteArray &reply) {
        QList<QByteArray> pieces;
        for (char byte : reply)
            pieces << QByteArray(1, byte);
        return pieces;
    };
    const QVariantMap none;
    QTest::newRow("BV12.6 byte by byte") << bytes("BV12.6\r\n") << none << QStringList();
    QTest::newRow("CP1,2,3 byte by byte") << bytes("CP1,2,3\r\n") << none << QStringList();
    QTest::newRow("AC3512 byte by byte") << bytes("AC3512\r\n") << none << QStringList();
    QTest::newRow("BV cut after one digit")
        << QList<QByteArray>{"BV1", "2.6\r\n"} << QVariantMap{{"lb_bat", "1 v"},
                                                             {"progres_bat", 1}}
        << QStringList();
    QTest::newRow("CP cut after two fields")
        << QList<QByteArray>{"CP1,2", ",3\r\n"} << none << QStringList{"Wrong Connection!"};
    QTest::newRow("tag cut in two") << QList<QByteArray>{"S", "N35\r\n"} << none
                                    << QStringList();
}

void TestBadInputReplies::eachReadIsTakenAlone()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QVariantMap, changed);
    QFETCH(QStringList, notices);
    OPEN_ROBOT(openRobot());
    QVariantMap expected = shown();
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        expected[it.key()] = it.value();

    for (const QByteArray &piece : reads)
        deliverAsOneRead(piece);

    QCOMPARE(shown(), expected);
    QCOMPARE(m_panel->catcher.texts(), notices);
    checkNextReplyShown();
}

void TestBadInputReplies::megabyteWithoutTagShowsNothing()
{
    OPEN_ROBOT(openRobot());
    const QVariantMap before = shown();
    const QByteArray burst = megabyteWithoutTag();

    constexpr int piece = 1024;
    for (int at = 0; at < burst.size(); at += piece)
        deliverAsOneRead(burst.mid(at, piece));

    QTRY_VERIFY(m_panel->repliesTaken());
    QCOMPARE(shown(), before);
    QCOMPARE(m_panel->catcher.texts(), QStringList());
    checkNextReplyShown();
}

QTEST_MAIN(TestBadInputReplies)
#include "tst_badinput_replies.moc"
