// SPDX-License-Identifier: GPL-3.0-or-later
// The drive pad: its zone edges as plain functions, then drags through the real window
// with the frames read back from a pseudo-terminal.
//
// The pad's state lives for the whole process, not in the window, so cleanup() ends
// every test with a move off the pad on the Control page, which always leads back to Stop
// (with the port already closed, a pending change shows its notice to the catcher and
// nothing more).
#include "drivepad.h"
#include "panelsession.h"
#include "robotport.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSerialPort>
#include <QSlider>
#include <QTabWidget>
#include <QtTest>

#include <memory>

using DrivePad::State;

namespace {

// Stands in the tables for a pointer at which targetState() returns no value. It has to differ
// from the number of every State, or a band row could pass for a real state.
constexpr int NoChange = -1;
// Where the knob lies while the pointer is off the pad, in the coordinates of its page. A pointer
// at (172, 179) gives the same rectangle through the usual offset of (75, 55), so a test that must
// tell rest from follow needs another pointer.
const QRect knobRest(97, 124, 50, 50);
// The status text before the pad's first change of state in a window. A test that still finds it
// after its moves has shown that no state was announced.
const QString initialStatus = QStringLiteral("Sending: ");

// A motor duty frame from the hex of its left and right bytes.
QByteArray dutyFrame(const char *leftRightHex)
{
    // Three fixed bytes, two duty bytes and fourteen zero bytes make 19, the length passed to
    // read() where a test wants exactly one frame. The argument must hold four hex digits: "14EC"
    // gives left 0x14 and right 0xEC.
    return QByteArray::fromHex(QByteArray("AAFFF6") + leftRightHex) + QByteArray(14, '\0');
}

// Duty frames from space-separated left/right pairs such as "1414 0000".
QByteArray dutyFrames(const QByteArray &pairs)
{
    QByteArray frames;
    for (const QByteArray &pair : pairs.split(' ')) {
        // Splitting an empty array still yields one empty piece. Without this check a row with no
        // pairs would expect a 17-byte frame without duties instead of silence.
        if (!pair.isEmpty())
            frames += dutyFrame(pair.constData());
    }
    return frames;
}

QString hex(const QByteArray &bytes)
{
    // Frames are compared as spaced hex text, so a failed QCOMPARE prints them byte by byte.
    return QString::fromLatin1(bytes.toHex(' '));
}

QPixmap labelPixmap(const QLabel *label)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return label->pixmap();
#else
    // Before Qt 6 the plain pixmap() returns a pointer; this tag picks the overload that returns a
    // value, so both branches fit the return type.
    return label->pixmap(Qt::ReturnByValue);
#endif
}

// "green", "orange" or the hue found: the average colour of the knob's opaque pixels.
QString colourOf(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    qint64 red = 0, green = 0, blue = 0, count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Pixels less than half opaque hardly show, yet would weigh as much in the average as
            // solid ones.
            if (qAlpha(pixel) < 128)
                continue;
            red += qRed(pixel);
            green += qGreen(pixel);
            blue += qBlue(pixel);
            ++count;
        }
    }
    // Reached for a label without a picture too, since a null image has no rows to scan. It also
    // keeps the divisions below from dividing by zero.
    if (count == 0)
        return QStringLiteral("transparent");
    const QColor average(int(red / count), int(green / count), int(blue / count));
    // hsvHue() is -1 for a grey, which then comes back as "hue -1". An average of (230, 130, 30)
    // has hue 30 and counts as orange; (40, 160, 40) has hue 120 and counts as green. The ranges
    // do not overlap, so their order does not matter.
    const int hue = average.hsvHue();
    if (hue >= 75 && hue <= 165)
        return QStringLiteral("green");
    if (hue >= 15 && hue <= 50)
        return QStringLiteral("orange");
    return QStringLiteral("hue %1").arg(hue);
}

} // namespace

// Drives the pad by sending mouse moves to the inherited window, then checks four results: the
// knob's place, its colour, the status text and the bytes that reached the robot's end of the
// port. With the port closed, the notices held by the catcher take the place of the bytes.
class TestDrivePad : public PanelSuite
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each test and each data row. They hide the slots of
    // the same name in PanelSuite, so both have to call the base version themselves.
    void init();
    void cleanup();

    void zones_data();
    void zones();

    void framesForEveryState_data();
    void framesForEveryState();
    void oneFramePerZoneWhateverTheSlider();
    void noChangeBandKeepsTheState_data();
    void noChangeBandKeepsTheState();
    void leavingThePad_data();
    void leavingThePad();
    void closedPortNoticeOncePerChange();
    void dragStartedOnAChild_data();
    void dragStartedOnAChild();
    void onlyTheControlPageDrives_data();
    void onlyTheControlPageDrives();
    void otherPagesKeepTheDirection();

private:
    void showPage(const char *page);
    void drag(QPoint windowPos);
    void dragOn(QWidget *child, QPoint windowPos);
    QString status() const { return m_status->text(); }
    QString knobColour() const { return colourOf(labelPixmap(m_knob)); }

    // Both labels belong to the window. init() looks them up again for each test, so they must not
    // be kept or used beyond it.
    QLabel *m_knob = nullptr;
    QLabel *m_status = nullptr;
};

// The base part comes first because it provides the window used on the next lines. The Control
// page has to be chosen explicitly, as the form opens on Monitor and moves there do not reach the
// pad.
void TestDrivePad::init()
{
    PanelSuite::init();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    showPage("tab_2");
    m_knob = m_window->findChild<QLabel *>("im_pad");
    m_status = m_window->findChild<QLabel *>("lb_enviar");
    QVERIFY(m_knob && m_status);
    // Drops whatever was caught during set-up, so that the counts in the tests start at zero.
    m_catcher->clear();
}

void TestDrivePad::cleanup()
{
    // The pad's state outlives the window: a move off the pad brings it back to Stop.
    robotPort.close();
    // A test may end on Monitor or Extra, where the pad ignores moves. Without this switch the
    // next line would not reset the state, and the next test would begin in the old direction.
    showPage("tab_2");
    drag(QPoint(0, 0));
    PanelSuite::cleanup();
}

// Takes the object name of the page, not its title: "tab" is Monitor, "tab_2" Control and "tab_3"
// Extra.
void TestDrivePad::showPage(const char *page)
{
    auto tabs = m_window->findChild<QTabWidget *>("tabWidget");
    tabs->setCurrentWidget(m_window->findChild<QWidget *>(page));
}

// A move with the left button held, as Qt delivers it while the user drags.
void TestDrivePad::drag(QPoint windowPos)
{
    // In a move event the changed button is NoButton, while the held buttons carry the left one.
    // The position is relative to the window, the system in which the zone tables are written.
    QMouseEvent move(QEvent::MouseMove, windowPos, m_window->mapToGlobal(windowPos),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent() returns after the event has been handled, so callers can check the labels on the
    // next line without waiting.
    QApplication::sendEvent(m_window, &move);
}

// The same move when the drag began on a child, which then receives the moves.
void TestDrivePad::dragOn(QWidget *child, QPoint windowPos)
{
    // mapFrom() needs the window to be an ancestor of the child. The tables can thus keep window
    // coordinates whichever widget gets the event.
    const QPoint childPos = child->mapFrom(m_window, windowPos);
    QMouseEvent move(QEvent::MouseMove, childPos, child->mapToGlobal(childPos), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // Qt hands a mouse move that a widget ignores to its parent, with the position mapped, so the
    // event can climb from the child towards the window.
    QApplication::sendEvent(child, &move);
}

// The rows pin the borders in window coordinates. The pad spans x 73 to 271 and y 86 to 284. Its
// columns start at x 73 (left), 117 (stop), 161 (centre), 190 (stop) and 226 (right). In the
// centre column Stop spans y 130 to 230; in the side columns the bands are y 140 to 160 and 200 to
// 220.
void TestDrivePad::zones_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("onPad");

    // The square's edges, each crossed where the state on either side differs.
    QTest::newRow("x 72 off") << QPoint(72, 180) << int(State::Stop) << false;
    QTest::newRow("x 73 on") << QPoint(73, 180) << int(State::Left) << true;
    QTest::newRow("x 271 on") << QPoint(271, 180) << int(State::Right) << true;
    QTest::newRow("x 272 off") << QPoint(272, 180) << int(State::Stop) << false;
    QTest::newRow("y 85 off") << QPoint(175, 85) << int(State::Stop) << false;
    QTest::newRow("y 86 on") << QPoint(175, 86) << int(State::Forward) << true;
    QTest::newRow("y 284 on") << QPoint(175, 284) << int(State::Back) << true;
    QTest::newRow("y 285 off") << QPoint(175, 285) << int(State::Stop) << false;
    QTest::newRow("corner 73,86") << QPoint(73, 86) << int(State::ForwardLeft) << true;
    QTest::newRow("corner 271,284") << QPoint(271, 284) << int(State::BackRight) << true;
    // This point is outside in x alone and the next one in y alone, so both ranges must hold for a
    // pointer to be on the pad.
    QTest::newRow("corner 272,284 off") << QPoint(272, 284) << int(State::Stop) << false;
    QTest::newRow("corner 73,285 off") << QPoint(73, 285) << int(State::Stop) << false;

    // Column edges.
    QTest::newRow("x 116 left column") << QPoint(116, 100) << int(State::ForwardLeft) << true;
    // Stop on the pad differs from Stop off it: the pointer still counts as on the pad, so the
    // knob follows it instead of going to rest.
    QTest::newRow("x 117 stop column") << QPoint(117, 100) << int(State::Stop) << true;
    QTest::newRow("x 160 stop column") << QPoint(160, 100) << int(State::Stop) << true;
    QTest::newRow("x 161 centre") << QPoint(161, 100) << int(State::Forward) << true;
    QTest::newRow("x 189 centre") << QPoint(189, 260) << int(State::Back) << true;
    QTest::newRow("x 190 stop column") << QPoint(190, 260) << int(State::Stop) << true;
    QTest::newRow("x 225 stop column") << QPoint(225, 180) << int(State::Stop) << true;
    QTest::newRow("x 226 right column") << QPoint(226, 180) << int(State::Right) << true;

    // Centre column rows.
    QTest::newRow("centre y 129") << QPoint(175, 129) << int(State::Forward) << true;
    QTest::newRow("centre y 130") << QPoint(175, 130) << int(State::Stop) << true;
    QTest::newRow("centre y 230") << QPoint(175, 230) << int(State::Stop) << true;
    QTest::newRow("centre y 231") << QPoint(175, 231) << int(State::Back) << true;

    // Side column rows, right and left, with their no-change bands.
    const struct { const char *name; int x; State forward, turn, back; } sides[] = {
        {"right", 250, State::ForwardRight, State::Right, State::BackRight},
        {"left", 90, State::ForwardLeft, State::Left, State::BackLeft},
    };
    // Both sides share the same row borders, so two sides with eight heights make sixteen rows,
    // tagged for example "left y 140".
    for (const auto &side : sides) {
        const struct { int y; int expected; } rows[] = {
            {139, side.forward}, {140, NoChange}, {160, NoChange}, {161, side.turn},
            {199, side.turn},    {200, NoChange}, {220, NoChange}, {221, side.back},
        };
        for (const auto &row : rows) {
            QTest::addRow("%s y %d", side.name, row.y)
                << QPoint(side.x, row.y) << row.expected << true;
        }
    }

    // The stop columns have no bands.
    QTest::newRow("stop column y 150") << QPoint(140, 150) << int(State::Stop) << true;
    QTest::newRow("stop column y 210") << QPoint(200, 210) << int(State::Stop) << true;
}

void TestDrivePad::zones()
{
    QFETCH(QPoint, pointer);
    QFETCH(int, expected);
    QFETCH(bool, onPad);

    const std::optional<State> target = DrivePad::targetState(pointer);
    // An empty result means that the pad keeps the state it has, which is not the same as Stop.
    QCOMPARE(target ? int(*target) : NoChange, expected);
    QCOMPARE(DrivePad::isOnPad(pointer), onPad);
    // On the pad the knob's corner is the pointer less (75, 55): (175, 100) gives (100, 45). The
    // pointer is in window coordinates and the knob in those of its page.
    const QRect knob = onPad ? QRect(pointer.x() - 75, pointer.y() - 55, 50, 50) : knobRest;
    QCOMPARE(DrivePad::knobGeometry(pointer), knob);
}

// Duties are signed bytes. At speed 20 Forward is 14 14; Right turns the right side back, 14 EC,
// since 0xEC is -20; Forward/Right halves the right side, 14 0A.
void TestDrivePad::framesForEveryState_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<QByteArray>("pairs");

    // Left/right bytes along the tour Forward, Forward/Right, Right, Back/Right, Back,
    // Back/Left, Left, Forward/Left, Stop.
    QTest::newRow("20") << 20 << QByteArray("1414 140A 14EC ECF6 ECEC F6EC EC14 0A14 0000");
    // Half of 25 loses its fraction towards zero in both directions: 12 is 0C, and -12 is F4.
    QTest::newRow("25, half rounds down")
        << 25 << QByteArray("1919 190C 19E7 E7F4 E7E7 F4E7 E719 0C19 0000");
    QTest::newRow("100") << 100 << QByteArray("6464 6432 649C 9CCE 9C9C CE9C 9C64 3264 0000");
    // At speed 0 the nine frames are identical, yet nine are expected: a change of state sends a
    // frame even if its bytes equal the last ones.
    QTest::newRow("0") << 0 << QByteArray("0000 0000 0000 0000 0000 0000 0000 0000 0000");
}

void TestDrivePad::framesForEveryState()
{
    QFETCH(int, speed);
    QFETCH(QByteArray, pairs);
    OPEN_ROBOT(m_panel->openRobot());
    m_window->findChild<QSlider *>("sl_velocity")->setValue(speed);

    // The stops must stay in the order of the pairs in the data function, because the frames are
    // compared as one run of bytes.
    const struct { QPoint pointer; const char *status; const char *colour; } tour[] = {
        {{175, 100}, "Sending: Forward!", "green"},
        {{250, 100}, "Sending: Forward/Right!", "green"},
        {{250, 180}, "Sending: Right!", "green"},
        {{250, 260}, "Sending: Back/Right!", "green"},
        {{175, 260}, "Sending: Back!", "green"},
        {{90, 260}, "Sending: Back/Left!", "green"},
        {{90, 180}, "Sending: Left!", "green"},
        {{90, 100}, "Sending: Forward/Left!", "green"},
        {{140, 180}, "Sending: Stop!", "orange"}, // in a stop column, knob stays put
    };
    for (const auto &step : tour) {
        drag(step.pointer);
        const QByteArray where = QByteArray::number(step.pointer.x()) + ','
                                 + QByteArray::number(step.pointer.y());
        QVERIFY2(status() == step.status, where + ": " + status().toUtf8());
        QVERIFY2(knobColour() == step.colour, where + ": " + knobColour().toUtf8());
        // This holds for the last step as well: (140, 180) puts the knob at (65, 125), not at its
        // rest place.
        QCOMPARE(m_knob->geometry(), QRect(step.pointer - QPoint(75, 55), QSize(50, 50)));
    }

    const QByteArray expected = dutyFrames(pairs);
    // Nine frames of 19 bytes, 171 in all, are taken first; the next check then shows that nothing
    // followed them.
    QCOMPARE(hex(m_panel->robot->read(expected.size())), hex(expected));
    QCOMPARE(hex(m_panel->sent()), QString());
}

// Ten moves inside the Forward zone, its four corners among them, must give a single frame. The
// zone spans x 161 to 189 and y 86 to 129.
void TestDrivePad::oneFramePerZoneWhateverTheSlider()
{
    OPEN_ROBOT(m_panel->openRobot());
    auto velocity = m_window->findChild<QSlider *>("sl_velocity");

    const QPoint forwardZone[] = {{161, 86}, {189, 129}, {175, 100}, {170, 90}, {180, 120},
                                  {165, 95}, {185, 125}, {175, 86}, {161, 129}, {189, 86}};
    int moves = 0;
    for (const QPoint &pointer : forwardZone) {
        // The speed rises before the sixth move, so five more moves are made in the same zone with
        // the new value.
        if (++moves == 6)
            velocity->setValue(50); // a new speed waits for the next change of state
        drag(pointer);
        QCOMPARE(m_knob->geometry(), QRect(pointer - QPoint(75, 55), QSize(50, 50)));
    }

    // One frame with 0x14, the slider's starting value of 20, and none with 50.
    QCOMPARE(hex(m_panel->sent()), hex(dutyFrame("1414")));
    QCOMPARE(status(), QString("Sending: Forward!"));

    // The change to Right picks up the waiting speed: 50 is 0x32 and -50 is 0xCE.
    drag(QPoint(250, 180));
    QCOMPARE(hex(m_panel->robot->read(19)), hex(dutyFrame("32CE")));
}

void TestDrivePad::noChangeBandKeepsTheState_data()
{
    QTest::addColumn<QVector<QPoint>>("path");
    QTest::addColumn<QByteArray>("pairs");
    QTest::addColumn<QString>("expectedStatus");

    QTest::newRow("Right, up into the band")
        << QVector<QPoint>{{250, 180}, {250, 160}, {250, 140}} << QByteArray("14EC")
        << "Sending: Right!";
    QTest::newRow("Right, down into the band")
        << QVector<QPoint>{{250, 180}, {250, 200}, {250, 220}} << QByteArray("14EC")
        << "Sending: Right!";
    QTest::newRow("Forward/Left, down into the band")
        << QVector<QPoint>{{90, 100}, {90, 140}} << QByteArray("0A14")
        << "Sending: Forward/Left!";
    QTest::newRow("Back/Left, up into the band")
        << QVector<QPoint>{{90, 260}, {90, 220}, {90, 200}} << QByteArray("F6EC")
        << "Sending: Back/Left!";
    // Both points lie in bands, on opposite sides, so the pad stays in the Stop it began with and
    // announces nothing.
    QTest::newRow("first drag starts in a band")
        << QVector<QPoint>{{250, 150}, {90, 210}} << QByteArray() << initialStatus;
}

void TestDrivePad::noChangeBandKeepsTheState()
{
    QFETCH(QVector<QPoint>, path);
    QFETCH(QByteArray, pairs);
    QFETCH(QString, expectedStatus);
    OPEN_ROBOT(m_panel->openRobot());
    // Taken before the moves, because a path that changes no state has to leave the picture as it
    // was.
    const QString colourBefore = knobColour();

    for (const QPoint &pointer : path)
        drag(pointer);

    // The knob follows the pointer through a band even though the state holds: (250, 140) gives
    // (175, 85). The path must not be empty.
    QCOMPARE(m_knob->geometry(), QRect(path.constLast() - QPoint(75, 55), QSize(50, 50)));
    QCOMPARE(status(), expectedStatus);
    QCOMPARE(knobColour(), pairs.isEmpty() ? colourBefore : QString("green"));
    QCOMPARE(hex(m_panel->sent()), hex(dutyFrames(pairs)));
}

void TestDrivePad::leavingThePad_data()
{
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QPoint>("exit");
    QTest::addColumn<QByteArray>("pairs");
    QTest::addColumn<QString>("expectedStatus");

    QTest::newRow("Left, out past the left edge")
        << QPoint(90, 180) << QPoint(72, 180) << QByteArray("EC14 0000") << "Sending: Stop!";
    QTest::newRow("Right, out past the right edge")
        << QPoint(250, 180) << QPoint(272, 180) << QByteArray("14EC 0000") << "Sending: Stop!";
    QTest::newRow("Forward, out past the top")
        << QPoint(175, 100) << QPoint(175, 85) << QByteArray("1414 0000") << "Sending: Stop!";
    QTest::newRow("Back, out past the bottom")
        << QPoint(175, 260) << QPoint(175, 285) << QByteArray("ECEC 0000") << "Sending: Stop!";
    // The pad is already in Stop when the pointer leaves, so there is no change to send and the
    // label keeps its first text.
    QTest::newRow("Stop, out far away")
        << QPoint(140, 180) << QPoint(600, 400) << QByteArray() << initialStatus;
}

void TestDrivePad::leavingThePad()
{
    QFETCH(QPoint, start);
    QFETCH(QPoint, exit);
    QFETCH(QByteArray, pairs);
    QFETCH(QString, expectedStatus);
    OPEN_ROBOT(m_panel->openRobot());

    drag(start);
    drag(exit);
    QCOMPARE(m_knob->geometry(), knobRest);
    QCOMPARE(status(), expectedStatus);
    QCOMPARE(knobColour(), QString("orange"));

    // Further moves off the pad leave everything as it is.
    drag(exit + QPoint(exit.x() < 175 ? -20 : 20, 0));
    QCOMPARE(m_knob->geometry(), knobRest);
    QCOMPARE(status(), expectedStatus);
    // Reading at the end covers the extra move too. In the Left row it goes from (72, 180) to (52,
    // 180), in the Forward row from (175, 85) to (195, 85), still above the pad.
    QCOMPARE(hex(m_panel->sent()), hex(dutyFrames(pairs)));
}

// The port is left closed here. Each change of state then gives one notice, while label, colour
// and knob are updated just as with an open port.
void TestDrivePad::closedPortNoticeOncePerChange()
{
    const QString notice = QStringLiteral("Open Serial Port First!!");

    drag(QPoint(175, 100));
    QCOMPARE(m_catcher->texts(), QStringList{notice});
    QCOMPARE(status(), QString("Sending: Forward!"));
    QCOMPARE(knobColour(), QString("green"));
    QCOMPARE(m_knob->geometry(), QRect(100, 45, 50, 50));

    // Both points stay in the Forward zone: the knob moves on, but no second notice appears.
    drag(QPoint(170, 110));
    drag(QPoint(180, 120));
    QCOMPARE(m_catcher->count(), 1);
    QCOMPARE(m_knob->geometry(), QRect(105, 65, 50, 50));

    drag(QPoint(250, 180));
    QCOMPARE(m_catcher->texts(), QStringList({notice, notice}));
    QCOMPARE(status(), QString("Sending: Right!"));

    // Leaving the pad is a change from Right to Stop and gives the third notice; the next move,
    // also outside, finds Stop already set.
    drag(QPoint(300, 180));
    QCOMPARE(m_catcher->texts(), QStringList({notice, notice, notice}));
    QCOMPARE(status(), QString("Sending: Stop!"));
    QCOMPARE(knobColour(), QString("orange"));
    QCOMPARE(m_knob->geometry(), knobRest);

    drag(QPoint(320, 180));
    QCOMPARE(m_catcher->count(), 3);
    QVERIFY(!robotPort.isOpen());
}

void TestDrivePad::dragStartedOnAChild_data()
{
    QTest::addColumn<QString>("child");
    QTest::newRow("ring") << "im_backpad";
    QTest::newRow("knob") << "im_pad";
    QTest::newRow("status label") << "lb_enviar";
    QTest::newRow("bare page") << "tab_2";
}

void TestDrivePad::dragStartedOnAChild()
{
    QFETCH(QString, child);
    OPEN_ROBOT(m_panel->openRobot());
    auto widget = m_window->findChild<QWidget *>(child);
    QVERIFY(widget);

    // The first move enters Right and the second enters its upper band. One frame is therefore
    // expected, with the knob where the second move put it.
    dragOn(widget, QPoint(250, 180));
    dragOn(widget, QPoint(250, 150));

    QCOMPARE(status(), QString("Sending: Right!"));
    QCOMPARE(m_knob->geometry(), QRect(175, 95, 50, 50));
    QCOMPARE(hex(m_panel->sent()), hex(dutyFrame("14EC")));
}

void TestDrivePad::onlyTheControlPageDrives_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("child");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QVector<QPoint>>("path");
    QTest::addColumn<QByteArray>("pairs");
    QTest::addColumn<QString>("expectedStatus");
    QTest::addColumn<QRect>("knob");

    // Forward, Right, a stop zone, then off the pad: every kind of move the pad knows.
    const QVector<QPoint> everyKind{{175, 100}, {250, 180}, {140, 180}, {300, 180}};
    // The pointer (250, 180) less the offset (75, 55).
    const QRect rightKnob(175, 125, 50, 50);

    QTest::newRow("Monitor, bare page") << "tab" << "tab" << true << everyKind << QByteArray()
                                        << initialStatus << knobRest;
    QTest::newRow("Monitor, port closed") << "tab" << "tab" << false << everyKind
                                          << QByteArray() << initialStatus << knobRest;
    // After everyKind a pad that did react would have its knob at rest again. A path that ends on
    // Right would leave the knob displaced.
    QTest::newRow("Monitor, Right") << "tab" << "tab" << true << QVector<QPoint>{{250, 180}}
                                    << QByteArray() << initialStatus << knobRest;
    QTest::newRow("Extra, bare page") << "tab_3" << "tab_3" << true << everyKind
                                      << QByteArray() << initialStatus << knobRest;
    QTest::newRow("Extra, Back/Left") << "tab_3" << "tab_3" << true
                                      << QVector<QPoint>{{90, 260}} << QByteArray()
                                      << initialStatus << knobRest;
    // Four moves give three frames: the last goes from Stop to off the pad, which is no change of
    // state but sends the knob home.
    QTest::newRow("Control, bare page") << "tab_2" << "tab_2" << true << everyKind
                                        << QByteArray("1414 14EC 0000") << "Sending: Stop!"
                                        << knobRest;
    QTest::newRow("Control, bare page, Right") << "tab_2" << "tab_2" << true
                                               << QVector<QPoint>{{250, 180}}
                                               << QByteArray("14EC") << "Sending: Right!"
                                               << rightKnob;
    QTest::newRow("Control, ring, Back") << "tab_2" << "im_backpad" << true
                                         << QVector<QPoint>{{175, 260}} << QByteArray("ECEC")
                                         << "Sending: Back!" << QRect(100, 205, 50, 50);
    QTest::newRow("Control, knob, every kind") << "tab_2" << "im_pad" << true << everyKind
                                               << QByteArray("1414 14EC 0000")
                                               << "Sending: Stop!" << knobRest;
    QTest::newRow("Control, status label, Left") << "tab_2" << "lb_enviar" << true
                                                 << QVector<QPoint>{{90, 180}}
                                                 << QByteArray("EC14") << "Sending: Left!"
                                                 << QRect(15, 125, 50, 50);
}

void TestDrivePad::onlyTheControlPageDrives()
{
    QFETCH(QString, page);
    QFETCH(QString, child);
    QFETCH(bool, open);
    QFETCH(QVector<QPoint>, path);
    QFETCH(QByteArray, pairs);
    QFETCH(QString, expectedStatus);
    QFETCH(QRect, knob);
    OPEN_ROBOT(m_panel->openRobot());
    // Opened first and closed again, so the row begins its moves with a closed port. A move that
    // reached the pad would then show a notice.
    if (!open)
        robotPort.close();
    showPage(page.toLatin1().constData());
    auto widget = m_window->findChild<QWidget *>(child);
    QVERIFY(widget);

    for (const QPoint &pointer : path)
        dragOn(widget, pointer);

    QCOMPARE(status(), expectedStatus);
    QCOMPARE(m_knob->geometry(), knob);
    QCOMPARE(m_catcher->texts(), QStringList());
    // Bytes are compared only with the port open. For the closed row the empty notice list carries
    // the check.
    if (open)
        QCOMPARE(hex(m_panel->sent()), hex(dutyFrames(pairs)));
}

void TestDrivePad::otherPagesKeepTheDirection()
{
    OPEN_ROBOT(m_panel->openRobot());
    const QRect rightKnob(175, 125, 50, 50);
    drag(QPoint(250, 180));
    // Taking the Right frame out here lets the later empty reads mean that no new frame was sent.
    QCOMPARE(hex(m_panel->robot->read(19)), hex(dutyFrame("14EC")));

    // Away from the Control page nothing stops the robot: not the page change, not a
    // stop zone, not a move off the pad, which would bring the knob home on the pad.
    for (const char *page : {"tab", "tab_3"}) {
        showPage(page);
        auto bare = m_window->findChild<QWidget *>(page);
        for (const QPoint &pointer : {QPoint(175, 100), QPoint(140, 180), QPoint(300, 180)})
            dragOn(bare, pointer);
        QCOMPARE(status(), QString("Sending: Right!"));
        QCOMPARE(knobColour(), QString("green"));
        QCOMPARE(m_knob->geometry(), rightKnob);
    }
    QCOMPARE(hex(m_panel->sent()), QString());

    // Back on the Control page the pad goes on from Right: its zone and its bands
    // send nothing, the next zone sends its frame.
    showPage("tab_2");
    drag(QPoint(250, 150));
    drag(QPoint(260, 190));
    QCOMPARE(m_knob->geometry(), QRect(185, 135, 50, 50));
    QCOMPARE(hex(m_panel->sent()), QString());
    // Forward differs from the Right that the pad still holds, so exactly this frame goes out.
    drag(QPoint(175, 100));
    QCOMPARE(hex(m_panel->robot->read(19)), hex(dutyFrame("1414")));
    QCOMPARE(m_catcher->count(), 0);
}

QTEST_MAIN(TestDrivePad)
#include "tst_drivepad.moc"
