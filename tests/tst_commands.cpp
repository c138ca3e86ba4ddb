// SPDX-License-Identifier: GPL-3.0-or-later
// The command controls through the real window and a real serial port on a
// pseudo-terminal: the exact bytes of every command, one frame per click, and nothing
// at all with the port closed.
// The frame layouts as plain bytes are in tst_frames, the drive pad's frames in
// tst_drivepad, and the IR frame that Open sends in tst_connection.
#include "panelsession.h"
#include "robotport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSerialPort>
#include <QSlider>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {

// AA FF, the code and parameter bytes, zero-filled to 19 bytes.
QByteArray frame(const char *hex)
{
    // Two hex digits make one byte, so "AAFFF801" decodes to 4 bytes and 15 zeros follow. The hex
    // must not hold more than 19 bytes: the filling would then be empty and the frame too long.
    const QByteArray bytes = QByteArray::fromHex(hex);
    return bytes + QByteArray(19 - bytes.size(), '\0');
}

// The same bytes as the "ir on" row. closedPortSendsNothing() expects them first on the line after
// the port opens again.
const QByteArray irOnFrame = frame("AAFFF801");

} // namespace

// sendsFrame_data() is the one table of controls and frames: sendsFrame() checks the bytes with
// the port open, and closedPortSendsNothing() runs the same rows with it closed. m_panel, m_window
// and m_catcher come from PanelSuite.
class TestCommands : public PanelSuite
{
    Q_OBJECT

private slots:
    void sendsFrame_data();
    void sendsFrame();
    void pressingSelectedRadioSendsAgain();
    void closedPortSendsNothing_data();
    void closedPortSendsNothing();

private:
    void setInputs(const QVariantMap &inputs);
    void trigger(const QString &control);

};

// Slider values and line edit texts, by objectName.
void TestCommands::setInputs(const QVariantMap &inputs)
{
    // A QVariantMap iterates in key order, so sl_left is set before sl_right however a row lists
    // them.
    for (auto it = inputs.cbegin(); it != inputs.cend(); ++it) {
        QWidget *widget = m_window->findChild<QWidget *>(it.key());
        // A failed check is recorded but leaves just this helper; the calling test goes on to its
        // next line.
        QVERIFY2(widget, qPrintable(it.key()));
        if (auto slider = qobject_cast<QSlider *>(widget))
            slider->setValue(it.value().toInt());
        else if (auto edit = qobject_cast<QLineEdit *>(widget))
            edit->setText(it.value().toString());
    }
}

// Clicks a control with the mouse, on its page: buttons act on clicked(), the radio
// buttons on pressed().
void TestCommands::trigger(const QString &control)
{
    auto button = m_window->findChild<QAbstractButton *>(control);
    QVERIFY2(button, qPrintable(control));
    auto tabs = m_window->findChild<QTabWidget *>("tabWidget");
    // Climbs from the button through its parents. indexOf() gives -1 for a widget that is not a
    // page, so the tab changes when the climb reaches the page that holds the button.
    for (QWidget *page = button; page; page = page->parentWidget()) {
        if (tabs->indexOf(page) >= 0)
            tabs->setCurrentWidget(page);
    }
    // Near the left edge, where a radio button has its indicator.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier,
                      QPoint(qMin(8, button->width() / 2), button->height() / 2));
}

void TestCommands::sendsFrame_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QVariantMap>("inputs");
    QTest::addColumn<QByteArray>("expected");

    auto row = [](const char *name, const char *control, const QVariantMap &inputs,
                  const char *hex) {
        QTest::newRow(name) << QString(control) << inputs << frame(hex);
    };
    const QVariantMap none;

    row("read battery", "bt_read", none, "AAFFD7");
    row("read obstacles", "bt_read_obs", none, "AAFFD5");
    row("read buttons", "bt_read_press", none, "AAFFD6");
    row("read compass", "bt_read_compass", none, "AAFFAC");
    row("read sonar", "bt_read_sonar", none, "AAFFAB");
    row("read line sensors", "bt_read_compass_2", none, "AAFFD8");
    row("read analog 0", "bt_read_analo_0", none, "AAFFDF");
    row("read analog 1", "bt_read_analo_2", none, "AAFFDE");
    row("read analog 2", "bt_read_analog_3", none, "AAFFDD");
    row("read analog 3", "bt_read_analog_4", none, "AAFFDC");
    row("read analog 4", "bt_read_analog_5", none, "AAFFDB");
    row("read analog 5", "bt_read_analog_6", none, "AAFFDA");

    row("led on", "r_led_on", none, "AAFFFD01");
    row("led off", "r_led_off", none, "AAFFFD00");
    row("ir on", "r_ir_on", none, "AAFFF801");
    row("ir off", "r_ir_off", none, "AAFFF800");

    row("duty at start", "bt_duty_send", none, "AAFFF6");
    row("duty -100 100", "bt_duty_send", {{"sl_left", -100}, {"sl_right", 100}}, "AAFFF69C64");
    row("duty -1 0", "bt_duty_send", {{"sl_left", -1}, {"sl_right", 0}}, "AAFFF6FF00");
    row("duty 100 -1", "bt_duty_send", {{"sl_left", 100}, {"sl_right", -1}}, "AAFFF664FF");
    row("brake", "bt_break", {{"sl_left", -40}, {"sl_right", 20}}, "AAFFF56464");

    row("buzzer at start 1000", "bt_buzzer", none, "AAFFAD31303030");
    row("buzzer 31", "bt_buzzer", {{"sl_buzzer", 31}}, "AAFFAD3331");
    row("buzzer 12000", "bt_buzzer", {{"sl_buzzer", 12000}}, "AAFFAD3132303030");

    row("line 1 start text", "bt_line1_send", none, "AAFFFA526F76616E7461204578706C6F726572");
    row("line 1 empty", "bt_line1_send", {{"tb_line1", ""}}, "AAFFFA");
    row("line 1 Hi", "bt_line1_send", {{"tb_line1", "Hi"}}, "AAFFFA4869");
    row("line 1 sixteen", "bt_line1_send", {{"tb_line1", "0123456789abcdef"}},
        "AAFFFA30313233343536373839616263646566");
    row("line 1 longer is cut", "bt_line1_send", {{"tb_line1", "0123456789abcdefXYZ"}},
        "AAFFFA30313233343536373839616263646566");
    row("line 1 e acute", "bt_line1_send", {{"tb_line1", QString::fromUtf8("\u00e9t\u00e9")}},
        "AAFFFAE974E9");
    row("line 1 euro", "bt_line1_send", {{"tb_line1", QString::fromUtf8("5\u20ac ok")}},
        "AAFFFA3500206F6B");
    // A character beyond U+FFFF takes two places, as the text box counts it; U+FEFF at
    // the start and a lone surrogate each take one, as any other character does.
    row("line 1 emoji", "bt_line1_send", {{"tb_line1", QString::fromUtf8("a\U0001F600b")}},
        "AAFFFA61000062");
    row("line 1 U+FEFF first", "bt_line1_send", {{"tb_line1", QString(QChar(0xFEFF)) + "Hi"}},
        "AAFFFA004869");
    row("line 1 lone surrogate", "bt_line1_send",
        {{"tb_line1", "a" + QString(QChar(0xD800)) + "b"}}, "AAFFFA610062");
    row("line 2 empty", "bt_line2_send", {{"tb_line2", ""}}, "AAFFF9");
    row("line 2 Hi", "bt_line2_send", {{"tb_line2", "Hi"}}, "AAFFF94869");
    row("line 2 longer is cut", "bt_line2_send", {{"tb_line2", "abcdefghijklmnopq"}},
        "AAFFF96162636465666768696A6B6C6D6E6F70");

    row("pan at start", "bt_pan", none, "AAFFFC91");
    row("tilt at start", "bt_tilt", none, "AAFFFB6E");
    row("lift at start", "bt_lift", none, "AAFF9F78");
    row("grip at start", "bt_grip", none, "AAFFAA5A");
    row("pan moved", "bt_pan", {{"sl_pan", 60}}, "AAFFFC3C");
    row("tilt moved", "bt_tilt", {{"sl_tilt", 175}}, "AAFFFBAF");
    row("lift moved", "bt_lift", {{"sl_lift", 100}}, "AAFF9F64");
    row("grip moved", "bt_grip", {{"sl_grip", 150}}, "AAFFAA96");
}

void TestCommands::sendsFrame()
{
    QFETCH(QString, control);
    QFETCH(QVariantMap, inputs);
    QFETCH(QByteArray, expected);
    OPEN_ROBOT(m_panel->openRobot());

    setInputs(inputs);
    trigger(control);

    QCOMPARE(m_panel->robot->read(expected.size()).toHex(' '), expected.toHex(' '));
    QCOMPARE(m_panel->sent().toHex(' '), QByteArray()); // one frame per click
    QCOMPARE(m_catcher->texts(), QStringList());
}

// The second click leaves the selection as it is, so a handler that waited for a change would send
// one frame instead of two.
void TestCommands::pressingSelectedRadioSendsAgain()
{
    OPEN_ROBOT(m_panel->openRobot());

    trigger("r_led_on");
    trigger("r_led_on");

    const QByteArray ledOn = frame("AAFFFD01");
    QCOMPARE(m_panel->robot->read(2 * ledOn.size()).toHex(' '), (ledOn + ledOn).toHex(' '));
}

void TestCommands::closedPortSendsNothing_data()
{
    // Sharing the table means that a control added there is tested here too. The expected frame is
    // not fetched, as none may arrive.
    sendsFrame_data();
}

// The port was open once, so a frame written or kept back would reach the robot when
// it opens again.
void TestCommands::closedPortSendsNothing()
{
    QFETCH(QString, control);
    QFETCH(QVariantMap, inputs);
    OPEN_ROBOT(m_panel->openRobot());
    m_window->findChild<QAbstractButton *>("bt_close")->click();
    m_catcher->clear();

    setInputs(inputs);
    trigger(control);
    QCOMPARE(m_catcher->texts(), QStringList{"Open Serial Port First!!"});

    m_window->findChild<QAbstractButton *>("bt_open")->click();
    QVERIFY(robotPort.isOpen());
    QCOMPARE(m_panel->robot->read(irOnFrame.size()).toHex(' '), irOnFrame.toHex(' '));
    QCOMPARE(m_panel->sent().toHex(' '), QByteArray());
}

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
