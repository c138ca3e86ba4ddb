// SPDX-License-Identifier: GPL-3.0-or-later
// The robot's replies through a real serial port on a pseudo-terminal and the real
// window: what each received text does to the displays, the "Wrong Connection!"
// notice, a reply that comes while that notice is open, and a burst of random bytes
// that changes nothing.
// The reader's rules on plain bytes are in tst_replies, broken input in
// tst_badinput_replies.
#include "panelsession.h"
#include "replydisplays.h"
#include "robotport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <utility>

namespace {

const QByteArray irOnFrame = QByteArray::fromHex("AAFFF801") + QByteArray(15, '\0');
// The notice of the reply that TestReadResponse::settled() sends.
const QString settledNotice = QStringLiteral("Wrong Connection!");

QByteArray randomBurst(int size, quint32 seed)
{
    // Without the first letters of the tags no tag can occur, wherever the reads cut.
    const QByteArray tagStarts = "ABCOS";
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator random(seed);
    QByteArray bytes;
    while (bytes.size() < size) {
        // The upper bound is exclusive, so bytes 0 to 255 are drawn. Dropped letters do not count
        // towards the size.
        const char byte = char(random.bounded(256));
        if (!tagStarts.contains(byte))
            bytes.append(byte);
    }
    return bytes;
}

// Writes to the robot's line while the next message box is open, and waits until the
// panel's port has taken the bytes in.
class WriteDuringNotice : public QObject
{
public:
    WriteDuringNotice(PtyRobot *robot, const QByteArray &bytes)
        : m_robot(robot), m_bytes(bytes)
    {
        // A filter on the application sees the events of all widgets, so the box need not be known
        // in advance.
        qApp->installEventFilter(this);
    }
    ~WriteDuringNotice() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox *>(watched)
            && !m_bytes.isEmpty()) {
            const QByteArray bytes = std::exchange(m_bytes, QByteArray());
            QTimer::singleShot(0, this, [this, bytes] {
                m_robot->write(bytes);
                if (!QTest::qWaitFor([&] { return robotPort.bytesAvailable() >= bytes.size(); }))
                    qWarning("the port did not take in %s", bytes.constData());
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Not owned; the robot must outlive this helper.
    PtyRobot *m_robot;
    QByteArray m_bytes;
};

} // namespace

class TestReadResponse : public PanelSuite
{
    Q_OBJECT

private slots:
    void showsReply_data();
    void showsReply();
    void nothingWaitingChangesNothing();
    void replyDuringNoticeHandledOnceAfterReopen();
    void randomBurstShowsNothing_data();
    void randomBurstShowsNothing();

private:
    QVariantMap shown() const;
    void show(const QVariantMap &states);
    void send(const QByteArray &bytes);
    bool settled();

};

QVariantMap TestReadResponse::shown() const
{
    return shownReplies(*m_window);
}

void TestReadResponse::show(const QVariantMap &states)
{
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
        // The keys are object names. shownProperty() chooses the property for the widget, so one
        // map can set check states, texts and bar values.
        QWidget *widget = m_window->findChild<QWidget *>(it.key());
        QVERIFY2(widget, qPrintable(it.key()));
        widget->setProperty(shownProperty(widget), it.value());
    }
}

// Writes in pieces small enough for the pseudo-terminal, letting the panel read.
void TestReadResponse::send(const QByteArray &bytes)
{
    constexpr int piece = 512;
    // The last piece may be shorter, as mid() stops at the end: 40000 bytes make 78 full pieces
    // and one of 64.
    for (int at = 0; at < bytes.size(); at += piece) {
        QVERIFY(m_panel->robot->write(bytes.mid(at, piece)));
        QCoreApplication::processEvents();
    }
}

// Waits until the panel has read everything the robot sent, then sends a reply that is
// read after it, a compass reply without its fields, and waits for that one's notice:
// whatever the earlier bytes made the panel do has been done by then.
bool TestReadResponse::settled()
{
    if (!QTest::qWaitFor([this] { return m_panel->repliesTaken(); }))
        return false;
    const int notices = m_catcher->count();
    return m_panel->robot->write("CP")
        && QTest::qWaitFor([&] { return m_catcher->count() > notices; });
}

void TestReadResponse::showsReply_data()
{
    // The before states are set first, and changed names only the displays that must differ
    // afterwards; the rest must stay.
    QTest::addColumn<QVariantMap>("before");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QVariantMap>("changed");
    QTest::addColumn<bool>("wrongConnection");

    auto row = [](const char *name, const QVariantMap &before, const QByteArray &received,
                  const QVariantMap &changed, bool wrong = false) {
        QTest::newRow(name) << before << received << changed << wrong;
    };
    const QVariantMap none;
    const QVariantMap allPressed{{"r_pb1", true}, {"r_pb2", true}, {"r_pb3", true}};

    row("BU0 clears all", allPressed, "BU0",
        {{"r_pb1", false}, {"r_pb2", false}, {"r_pb3", false}});
    row("BU2", allPressed, "BU2", {{"r_pb1", false}, {"r_pb3", false}});
    // 4 is no button number, so the states stay, unlike BU0, which clears them.
    row("BU4 keeps", allPressed, "BU4", none);
    row("BU1 with line end", none, "BU1\r\n", {{"r_pb1", true}});
    row("OB3", none, "OB3", {{"r_left", true}, {"r_right", true}});
    row("OB empty keeps", {{"r_right", true}}, "OB", none);
    // The digit counts even in front of the tag: what is left without the tag is 1, the left side
    // only.
    row("1OB", {{"r_right", true}}, "1OB", {{"r_left", true}, {"r_right", false}});
    row("OB2 with line end", {{"r_left", true}}, "OB2\r\n",
        {{"r_left", false}, {"r_right", true}});

    // The bar drops the fraction: 12.6 gives 12, not 13.
    row("BV12.6", none, "BV12.6", {{"lb_bat", "12.6 v"}, {"progres_bat", 12}});
    row("BV alone", {{"progres_bat", 5}}, "BV", {{"lb_bat", " v"}, {"progres_bat", 0}});
    row("BV with line end", none, "BV7.4\r\n", {{"lb_bat", "7.4 v"}, {"progres_bat", 7}});
    // QProgressBar ignores a value outside its range, so the bar stays at 5 while the label still
    // changes.
    row("BV beyond the bar keeps it", {{"progres_bat", 5}}, "BV99", {{"lb_bat", "99 v"}});
    row("BV huge keeps the bar", {{"progres_bat", 5}}, "BV1e300", {{"lb_bat", "1e300 v"}});
    row("BV nan", {{"progres_bat", 5}}, "BVnan", {{"lb_bat", "nan v"}, {"progres_bat", 0}});
    // The explicit length of 10 keeps the bytes after the zero in the array. Reading must stop at
    // the zero, so the SN part shows nothing.
    row("BV12 zero byte junk", none, QByteArray("BV12\0SN1,2", 10),
        {{"lb_bat", "12 v"}, {"progres_bat", 12}});
    // BV is taken before SN and only its tag is cut out. The label gets SN357.2, which is no
    // number and sets the bar to 0, and the sonar field stays at 9.
    row("two replies in one read", {{"progres_bat", 5}, {"tb_sonar", "9"}}, "SN35BV7.2",
        {{"lb_bat", "SN357.2 v"}, {"progres_bat", 0}});
    row("lower case ignored", none, "bv12", none);

    row("CP three", none, "CP123,4,-5", {{"tb_bearing", "123"}, {"tb_roll", "4"},
                                          {"tb_pitch", "-5"}});
    // An empty field still counts, so this reply has three and clears the roll. CP123,4 has two
    // and raises the notice without touching a display.
    row("CP empty roll", {{"tb_roll", "9"}}, "CP1,,3",
        {{"tb_bearing", "1"}, {"tb_roll", ""}, {"tb_pitch", "3"}});
    row("CP with line end", none, "CP10, 20 ,30\r\n",
        {{"tb_bearing", "10"}, {"tb_roll", "20"}, {"tb_pitch", "30"}});
    row("CP two fields", {{"tb_bearing", "9"}}, "CP123,4", none, true);
    row("CP alone", none, "CP", none, true);

    row("SN", none, "SN120\r\n", {{"tb_sonar", "120"}});
    row("SN alone", {{"tb_sonar", "42"}}, "SN", {{"tb_sonar", ""}});

    const QVariantMap eight{{"tb_s0", "0"}, {"tb_s1", "1"}, {"tb_s2", "2"}, {"tb_s3", "3"},
                            {"tb_s4", "4"}, {"tb_s5", "5"}, {"tb_s6", "6"}, {"tb_s7", "7"}};
    row("AD eight", none, "AD0,1,2,3,4,5,6,7", eight);
    // A ninth value is ignored, while fewer than eight raise the notice.
    row("AD nine", none, "AD0,1,2,3,4,5,6,7,8", eight);
    row("AD eight with line end", none, "AD0,1,2,3,4,5,6,7\r\n", eight);
    row("AD seven", none, "AD0,1,2,3,4,5,6", none, true);

    // The first digit after AC is the channel and the rest is the reading: AC3512 is 512 on
    // channel 3. A missing or unreadable reading counts as 0.
    row("AC3 512", none, "AC3512", {{"lb_adc3", "2.50v"}});
    row("AC0 1023", none, "AC01023", {{"lb_adc0", "5.00v"}});
    // 1022 * 5 / 1023 is 4.995, which rounds to 5.00v.
    row("AC0 1022", none, "AC01022", {{"lb_adc0", "5.00v"}});
    row("AC5 alone", none, "AC5", {{"lb_adc5", "0.00v"}});
    row("AC1 with line end", none, "AC1100\r\n", {{"lb_adc1", "0.49v"}});
    row("AC2 not a number", none, "AC2x", {{"lb_adc2", "0.00v"}});
    row("AC4", none, "AC4205", {{"lb_adc4", "1.00v"}});
}

void TestReadResponse::showsReply()
{
    QFETCH(QVariantMap, before);
    QFETCH(QByteArray, received);
    QFETCH(QVariantMap, changed);
    QFETCH(bool, wrongConnection);
    OPEN_ROBOT(m_panel->openRobot());
    show(before);
    QVariantMap expected = shown();
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        expected[it.key()] = it.value();
    const QStringList notices = wrongConnection ? QStringList{"Wrong Connection!"}
                                                : QStringList();

    QVERIFY(m_panel->robot->write(received));
    QVERIFY(settled());

    QCOMPARE(shown(), expected);
    QCOMPARE(m_catcher->texts(), notices + QStringList{settledNotice});
}

void TestReadResponse::nothingWaitingChangesNothing()
{
    OPEN_ROBOT(m_panel->openRobot());
    const QVariantMap before = shown();

    // invokeMethod looks the slot up by name and returns false if the window has none, so a
    // renamed slot fails here instead of passing unnoticed.
    QVERIFY(QMetaObject::invokeMethod(m_window, "readResponse"));

    QCOMPARE(shown(), before);
    QCOMPARE(m_catcher->texts(), QStringList());
}

// Opened twice, the port must still hand each reply to the panel once. A reply that
// comes while "Wrong Connection!" is open is shown once the notice is closed.
void TestReadResponse::replyDuringNoticeHandledOnceAfterReopen()
{
    OPEN_ROBOT(m_panel->openRobot());
    m_window->findChild<QAbstractButton *>("bt_close")->click();
    m_window->findChild<QAbstractButton *>("bt_open")->click();
    QVERIFY(robotPort.isOpen());
    QCOMPARE(m_panel->robot->read(irOnFrame.size()).toHex(' '), irOnFrame.toHex(' '));
    m_catcher->clear();
    WriteDuringNotice sonarReply(m_panel->robot.get(), "SN77");

    QVERIFY(m_panel->robot->write("CP1,2"));

    QVERIFY(settled());
    QCOMPARE(m_window->findChild<QLineEdit *>("tb_sonar")->text(), QString("77"));
    QCOMPARE(m_catcher->texts(), QStringList({"Wrong Connection!", settledNotice}));
}

void TestReadResponse::randomBurstShowsNothing_data()
{
    QTest::addColumn<QByteArray>("burst");

    // A zero byte ends the text, as in the BV12 row, so a burst without zeros exposes more of its
    // bytes to the reader. The replacement keeps the size and adds no tag letter.
    QTest::newRow("40 kB without zero bytes") << randomBurst(40000, 1).replace('\0', '\x7f');
    QTest::newRow("40 kB with zero bytes") << randomBurst(40000, 2);
}

void TestReadResponse::randomBurstShowsNothing()
{
    QFETCH(QByteArray, burst);
    OPEN_ROBOT(m_panel->openRobot());
    const QVariantMap before = shown();

    send(burst);
    QVERIFY(settled());
    QCOMPARE(shown(), before);
    QCOMPARE(m_catcher->texts(), QStringList{settledNotice});

    // The panel still answers the next reply.
    QVERIFY(m_panel->robot->write("BV7.4"));
    QTRY_COMPARE(m_window->findChild<QLabel *>("lb_bat")->text(), QString("7.4 v"));
}

// The window and its message boxes need a full QApplication.
QTEST_MAIN(TestReadResponse)
#include "tst_readresponse.moc"
