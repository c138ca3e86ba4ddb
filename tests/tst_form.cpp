// SPDX-License-Identifier: GPL-3.0-or-later
// Checks the window form as the panel builds it: every widget of the three pages with its
// class, parent, place, text, font and properties; the layouts with their spacers; the
// sliders; the stacking of the Control page; which radio buttons exclude each other; the
// value labels that follow their sliders; and that every by-name slot finds its widget.
// What the controls do is left to the suites of each control (tst_commands,
// tst_connection, tst_drivepad, tst_limits); the images themselves to tst_resources.
#include "mainwindow.h"
#include "noticecatcher.h"
#include "tempcwd.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpacerItem>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// One bit per property, combined with |, so Centred | ReadOnly is 10. A missing bit is checked as
// well: without ReadOnly a line edit must be editable, and without NinePoint the widget must have
// no font of its own.
enum Flag : unsigned {
    Plain = 0,
    NinePoint = 1, // the form sets the 9-point font on this widget itself
    Centred = 2,
    Right = 4,
    ReadOnly = 8,
    Indicator = 16, // a Monitor radio button: checkable, not auto-exclusive
};

// One expected widget of the form. The rows feed two tests: widgets() checks each row by itself,
// and siblingOrder() uses the sequence of rows that share a parent.
struct FormWidget
{
    // The object name, which also becomes the tag of the data row and the key for the lookup.
    const char *name;
    const char *className;
    // The parent in the object tree. For a widget placed by a layout that is the container widget,
    // not the layout; the layouts have their own table.
    const char *parent;
    // Position relative to the parent, then width and height. An empty {} gives a null rectangle,
    // and widgets() then skips the check.
    QRect geometry; // null for widgets placed by a layout
    const char *text; // title, text or progress format; "" when the window shows none
    unsigned flags;
};

// Short form of one container's long object name, shared by the rows of the Serial Port box and by
// the layouts table.
const char *const Hlw = "horizontalLayoutWidget";

// In creation order. The three image labels lose their "*IMAGE" and "TextLabel"
// placeholders to the pictures the constructor puts in, and the constructor also moves
// the knob im_pad to its rest rectangle.
const FormWidget formWidgets[] = {
    {"centralWidget", "QWidget", "MainWindow", {}, "", Plain},
    {"tabWidget", "QTabWidget", "centralWidget", {50, 0, 983, 541}, "", Plain},
    // Monitor
    {"tab", "QWidget", "qt_tabwidget_stackedwidget", {}, "", Plain},
    {"groupBox", "QGroupBox", "tab", {20, 140, 251, 151}, "Serial Port", NinePoint},
    {"horizontalLayoutWidget", "QWidget", "groupBox", {10, 27, 191, 112}, "", Plain},
    {"label", "QLabel", Hlw, {}, "Port", NinePoint},
    {"cb_serial", "QComboBox", Hlw, {}, "", NinePoint},
    {"label_2", "QLabel", Hlw, {}, "Baud Rate", NinePoint},
    {"cb_baudrate", "QComboBox", Hlw, {}, "", NinePoint},
    {"bt_refresh", "QPushButton", Hlw, {}, "Refresh", NinePoint},
    {"bt_open", "QPushButton", Hlw, {}, "Open", NinePoint},
    {"bt_close", "QPushButton", Hlw, {}, "Close", NinePoint},
    {"groupBox_2", "QGroupBox", "tab", {290, 40, 251, 111}, "Battery Voltage", NinePoint},
    {"verticalWidget", "QWidget", "groupBox_2", {10, 20, 221, 80}, "", Plain},
    {"lb_bat", "QLabel", "verticalWidget", {}, "0v", Centred},
    {"bt_read", "QPushButton", "verticalWidget", {}, "Read", NinePoint},
    {"progres_bat", "QProgressBar", "verticalWidget", {}, "%vv", Plain},
    {"groupBox_3", "QGroupBox", "tab", {590, 40, 251, 111}, "Obstacles", NinePoint},
    {"verticalLayoutWidget_2", "QWidget", "groupBox_3", {120, 20, 106, 78}, "", Plain},
    {"r_left", "QRadioButton", "verticalLayoutWidget_2", {}, "Left", Indicator},
    {"r_right", "QRadioButton", "verticalLayoutWidget_2", {}, "Right", Indicator},
    {"bt_read_obs", "QPushButton", "groupBox_3", {20, 30, 81, 61}, "Read", Plain},
    {"groupBox_4", "QGroupBox", "tab", {300, 180, 571, 101}, "Analog Voltage", NinePoint},
    {"horizontalLayoutWidget_3", "QWidget", "groupBox_4", {10, 60, 542, 41}, "", Plain},
    {"bt_read_analo_0", "QPushButton", "horizontalLayoutWidget_3", {}, "Read 0", Plain},
    {"bt_read_analo_2", "QPushButton", "horizontalLayoutWidget_3", {}, "Read 1", Plain},
    {"bt_read_analog_3", "QPushButton", "horizontalLayoutWidget_3", {}, "Read 2", Plain},
    {"bt_read_analog_4", "QPushButton", "horizontalLayoutWidget_3", {}, "Read 3", Plain},
    {"bt_read_analog_5", "QPushButton", "horizontalLayoutWidget_3", {}, "Read 4", Plain},
    {"bt_read_analog_6", "QPushButton", "horizontalLayoutWidget_3", {}, "Read 5", Plain},
    {"horizontalLayoutWidget_4", "QWidget", "groupBox_4", {10, 30, 541, 31}, "", Plain},
    {"lb_adc0", "QLabel", "horizontalLayoutWidget_4", {}, "0", Centred},
    {"lb_adc1", "QLabel", "horizontalLayoutWidget_4", {}, "0", Centred},
    {"lb_adc2", "QLabel", "horizontalLayoutWidget_4", {}, "0", Centred},
    {"lb_adc3", "QLabel", "horizontalLayoutWidget_4", {}, "0", Centred},
    {"lb_adc4", "QLabel", "horizontalLayoutWidget_4", {}, "0", Centred},
    {"lb_adc5", "QLabel", "horizontalLayoutWidget_4", {}, "0", Centred},
    {"groupBox_5", "QGroupBox", "tab", {300, 320, 511, 91}, "Pressure Buttons", NinePoint},
    {"bt_read_press", "QPushButton", "groupBox_5", {160, 50, 191, 31}, "Read", Plain},
    {"r_pb1", "QRadioButton", "groupBox_5", {70, 20, 104, 21}, "PB1", Indicator},
    {"r_pb2", "QRadioButton", "groupBox_5", {220, 20, 104, 21}, "PB2", Indicator},
    {"r_pb3", "QRadioButton", "groupBox_5", {370, 20, 104, 21}, "PB3", Indicator},
    {"myimg", "QLabel", "tab", {20, 10, 231, 111}, "", Centred},
    // Control
    {"tab_2", "QWidget", "qt_tabwidget_stackedwidget", {}, "", Plain},
    {"groupBox_6", "QGroupBox", "tab_2", {310, 30, 301, 121}, "Display", NinePoint},
    {"horizontalLayoutWidget_6", "QWidget", "groupBox_6", {0, 20, 291, 41}, "", Plain},
    {"label_9", "QLabel", "horizontalLayoutWidget_6", {}, "Line 1", Plain},
    {"tb_line1", "QLineEdit", "horizontalLayoutWidget_6", {}, "Rovanta Explorer", Centred},
    {"bt_line1_send", "QPushButton", "horizontalLayoutWidget_6", {}, "Send", Plain},
    {"horizontalLayoutWidget_2", "QWidget", "groupBox_6", {0, 70, 291, 41}, "", Plain},
    {"label_10", "QLabel", "horizontalLayoutWidget_2", {}, "Line 2", Plain},
    {"tb_line2", "QLineEdit", "horizontalLayoutWidget_2", {}, "www.rovanta.info", Centred},
    {"bt_line2_send", "QPushButton", "horizontalLayoutWidget_2", {}, "Send", Plain},
    {"groupBox_7", "QGroupBox", "tab_2", {650, 30, 111, 121}, "LED", NinePoint},
    {"verticalLayoutWidget", "QWidget", "groupBox_7", {0, 30, 101, 71}, "", Plain},
    {"r_led_on", "QRadioButton", "verticalLayoutWidget", {}, "On", Plain},
    {"r_led_off", "QRadioButton", "verticalLayoutWidget", {}, "Off", Plain},
    {"groupBox_8", "QGroupBox", "tab_2", {800, 30, 121, 121}, "IR", NinePoint},
    {"verticalLayoutWidget_3", "QWidget", "groupBox_8", {0, 30, 101, 71}, "", Plain},
    {"r_ir_on", "QRadioButton", "verticalLayoutWidget_3", {}, "On", Plain},
    {"r_ir_off", "QRadioButton", "verticalLayoutWidget_3", {}, "Off", Plain},
    {"groupBox_9", "QGroupBox", "tab_2", {310, 160, 291, 241}, "Motors", NinePoint},
    {"horizontalLayoutWidget_7", "QWidget", "groupBox_9", {0, 30, 291, 51}, "", Plain},
    {"label_11", "QLabel", "horizontalLayoutWidget_7", {}, "DutyCycle Left:", Plain},
    {"sl_left", "QSlider", "horizontalLayoutWidget_7", {}, "", Plain},
    {"horizontalLayoutWidget_8", "QWidget", "groupBox_9", {0, 100, 291, 51}, "", Plain},
    {"label_12", "QLabel", "horizontalLayoutWidget_8", {}, "DutyCycle Right:", Plain},
    {"sl_right", "QSlider", "horizontalLayoutWidget_8", {}, "", Plain},
    {"horizontalLayoutWidget_9", "QWidget", "groupBox_9", {0, 190, 291, 51}, "", Plain},
    {"bt_break", "QPushButton", "horizontalLayoutWidget_9", {}, "Break", Plain},
    {"bt_duty_send", "QPushButton", "horizontalLayoutWidget_9", {}, "Send", Plain},
    {"horizontalLayoutWidget_10", "QWidget", "groupBox_9", {0, 80, 291, 22}, "", Plain},
    {"lb_duty_left", "QLabel", "horizontalLayoutWidget_10", {}, "Value: 0", Centred},
    {"horizontalLayoutWidget_11", "QWidget", "groupBox_9", {0, 150, 291, 22}, "", Plain},
    {"lb_duty_right", "QLabel", "horizontalLayoutWidget_11", {}, "Value: 0", Centred},
    {"groupBox_10", "QGroupBox", "tab_2", {650, 170, 261, 151}, "Buzzer", NinePoint},
    {"verticalLayoutWidget_4", "QWidget", "groupBox_10", {10, 20, 241, 116}, "", Plain},
    {"sl_buzzer", "QSlider", "verticalLayoutWidget_4", {}, "", Plain},
    {"lb_buzzer", "QLabel", "verticalLayoutWidget_4", {}, "Frequency : 1000", Centred},
    {"bt_buzzer", "QPushButton", "verticalLayoutWidget_4", {}, "Play", Plain},
    {"im_backpad", "QLabel", "tab_2", {20, 40, 211, 221}, "", Plain},
    {"lb_enviar", "QLabel", "tab_2", {50, 310, 201, 17}, "Sending: ", Plain},
    {"im_pad", "QLabel", "tab_2", {97, 124, 50, 50}, "", Plain},
    {"horizontalLayoutWidget_26", "QWidget", "tab_2", {20, 370, 271, 51}, "", Plain},
    {"label_17", "QLabel", "horizontalLayoutWidget_26", {}, "Velocity:", NinePoint},
    {"sl_velocity", "QSlider", "horizontalLayoutWidget_26", {}, "", Plain},
    {"horizontalLayoutWidget_25", "QWidget", "tab_2", {20, 420, 271, 22}, "", Plain},
    {"lb_velocity", "QLabel", "horizontalLayoutWidget_25", {}, "Value: 20",
     NinePoint | Centred},
    // Extra
    {"tab_3", "QWidget", "qt_tabwidget_stackedwidget", {}, "", Plain},
    {"groupBox_11", "QGroupBox", "tab_3", {180, 20, 301, 81}, "Compass", NinePoint},
    {"horizontalLayoutWidget_12", "QWidget", "groupBox_11", {90, 40, 201, 41}, "", Plain},
    {"tb_bearing", "QLineEdit", "horizontalLayoutWidget_12", {}, "", Centred | ReadOnly},
    {"tb_roll", "QLineEdit", "horizontalLayoutWidget_12", {}, "", Centred | ReadOnly},
    {"tb_pitch", "QLineEdit", "horizontalLayoutWidget_12", {}, "", Centred | ReadOnly},
    {"horizontalLayoutWidget_13", "QWidget", "groupBox_11", {100, 10, 191, 31}, "", Plain},
    {"label_14", "QLabel", "horizontalLayoutWidget_13", {}, "Bearing", Plain},
    {"label_15", "QLabel", "horizontalLayoutWidget_13", {}, "Roll", Plain},
    {"label_13", "QLabel", "horizontalLayoutWidget_13", {}, "Pitch", Plain},
    {"bt_read_compass", "QPushButton", "groupBox_11", {0, 30, 85, 41}, "Read", Plain},
    {"groupBox_12", "QGroupBox", "tab_3", {550, 20, 301, 81}, "Sonar", NinePoint},
    {"horizontalLayoutWidget_14", "QWidget", "groupBox_12", {60, 40, 201, 41}, "", Plain},
    {"tb_sonar", "QLineEdit", "horizontalLayoutWidget_14", {}, "", Centred | ReadOnly},
    {"horizontalLayoutWidget_15", "QWidget", "groupBox_12", {60, 10, 201, 31}, "", Plain},
    {"label_18", "QLabel", "horizontalLayoutWidget_15", {}, "Distance", Plain},
    {"bt_read_sonar", "QPushButton", "groupBox_12", {0, 30, 85, 41}, "Read", Plain},
    {"groupBox_13", "QGroupBox", "tab_3", {180, 110, 631, 51}, "Line Sensors", NinePoint},
    {"horizontalLayoutWidget_16", "QWidget", "groupBox_13", {0, 20, 631, 31}, "", Plain},
    {"bt_read_compass_2", "QPushButton", "horizontalLayoutWidget_16", {}, "Read", Plain},
    {"tb_s0", "QLineEdit", "horizontalLayoutWidget_16", {}, "", Centred | ReadOnly},
    {"tb_s1", "QLineEdit", "horizontalLayoutWidget_16", {}, "", Centred | ReadOnly},
    {"tb_s2", "QLineEdit", "horizontalLayoutWidget_16", {}, "", Centred | ReadOnly},
    {"tb_s3", "QLineEdit", "horizontalLayoutWidget_16", {}, "", Centred | ReadOnly},
    {"tb_s4", "QLineEdit", "horizontalLayoutWidget_16", {}, "", Centred | ReadOnly},
    {"tb_s5", "QLineEdit", "horizontalLayoutWidget_16", {}, "", Centred | ReadOnly},
    {"tb_s6", "QLineEdit", "horizontalLayoutWidget_16", {}, "", Centred | ReadOnly},
    {"tb_s7", "QLineEdit", "horizontalLayoutWidget_16", {}, "", Centred | ReadOnly},
    {"groupBox_14", "QGroupBox", "tab_3", {100, 170, 371, 291}, "Pan Tilt", NinePoint},
    {"horizontalLayoutWidget_17", "QWidget", "groupBox_14", {10, 30, 271, 51}, "", Plain},
    {"label_16", "QLabel", "horizontalLayoutWidget_17", {}, "Pan: ", Plain},
    {"sl_pan", "QSlider", "horizontalLayoutWidget_17", {}, "", Plain},
    {"bt_pan", "QPushButton", "groupBox_14", {290, 30, 61, 51}, "Send", Plain},
    {"horizontalLayoutWidget_18", "QWidget", "groupBox_14", {10, 80, 271, 17}, "", Plain},
    {"lb_pan", "QLabel", "horizontalLayoutWidget_18", {}, "Value: 145", Centred},
    {"bt_tilt", "QPushButton", "groupBox_14", {290, 100, 61, 51}, "Send", Plain},
    {"horizontalLayoutWidget_19", "QWidget", "groupBox_14", {10, 100, 271, 51}, "", Plain},
    {"label_20", "QLabel", "horizontalLayoutWidget_19", {}, "Tilt: ", Plain},
    {"sl_tilt", "QSlider", "horizontalLayoutWidget_19", {}, "", Plain},
    {"horizontalLayoutWidget_20", "QWidget", "groupBox_14", {10, 150, 271, 17}, "", Plain},
    {"lb_tilt", "QLabel", "horizontalLayoutWidget_20", {}, "Value: 110", Centred},
    {"label_30", "QLabel", "groupBox_14", {9, 180, 166, 15}, "Pan Minimum Value", Right},
    {"pushButton_3", "QPushButton", "groupBox_14", {9, 200, 85, 27}, "OK", Plain},
    {"tb_min_pan", "QLineEdit", "groupBox_14", {100, 200, 75, 25}, "", Plain},
    {"label_31", "QLabel", "groupBox_14", {9, 240, 166, 15}, "Tilt Minimum Value", Right},
    {"pushButton_4", "QPushButton", "groupBox_14", {9, 260, 85, 27}, "Ok", Plain},
    {"tb_min_tilt", "QLineEdit", "groupBox_14", {100, 260, 75, 25}, "", Plain},
    {"label_33", "QLabel", "groupBox_14", {180, 180, 166, 15}, "Pan Maximum Value", Right},
    {"tb_max_pan", "QLineEdit", "groupBox_14", {190, 200, 75, 25}, "", Plain},
    {"label_32", "QLabel", "groupBox_14", {180, 240, 166, 15}, "Tilt Maximum Value", Right},
    {"tb_max_tilt", "QLineEdit", "groupBox_14", {190, 260, 75, 25}, "", Plain},
    {"pushButton_5", "QPushButton", "groupBox_14", {270, 200, 85, 27}, "OK", Plain},
    {"pushButton_6", "QPushButton", "groupBox_14", {270, 260, 85, 27}, "Ok", Plain},
    {"groupBox_15", "QGroupBox", "tab_3", {510, 170, 371, 291}, "Gripper", NinePoint},
    {"horizontalLayoutWidget_21", "QWidget", "groupBox_15", {10, 30, 271, 51}, "", Plain},
    {"label_24", "QLabel", "horizontalLayoutWidget_21", {}, "Lift: ", Plain},
    {"sl_lift", "QSlider", "horizontalLayoutWidget_21", {}, "", Plain},
    {"bt_lift", "QPushButton", "groupBox_15", {290, 30, 61, 51}, "Send", Plain},
    {"horizontalLayoutWidget_22", "QWidget", "groupBox_15", {10, 80, 271, 17}, "", Plain},
    {"lb_lift", "QLabel", "horizontalLayoutWidget_22", {}, "Value: 120", Centred},
    {"bt_grip", "QPushButton", "groupBox_15", {290, 100, 61, 51}, "Send", Plain},
    {"horizontalLayoutWidget_23", "QWidget", "groupBox_15", {10, 100, 271, 51}, "", Plain},
    {"label_26", "QLabel", "horizontalLayoutWidget_23", {}, "Grip: ", Plain},
    {"sl_grip", "QSlider", "horizontalLayoutWidget_23", {}, "", Plain},
    {"horizontalLayoutWidget_24", "QWidget", "groupBox_15", {10, 150, 271, 17}, "", Plain},
    {"lb_grip", "QLabel", "horizontalLayoutWidget_24", {}, "Value: 90", Centred},
    {"label_34", "QLabel", "groupBox_15", {9, 180, 166, 15}, "Lift Minimum Value", Right},
    {"pushButton_7", "QPushButton", "groupBox_15", {9, 200, 85, 27}, "OK", Plain},
    {"tb_min_lift", "QLineEdit", "groupBox_15", {100, 200, 75, 25}, "", Plain},
    {"label_35", "QLabel", "groupBox_15", {9, 240, 166, 15}, "Grip Minimum Value", Right},
    {"pushButton_8", "QPushButton", "groupBox_15", {9, 260, 85, 27}, "Ok", Plain},
    {"tb_min_grip", "QLineEdit", "groupBox_15", {100, 260, 75, 25}, "", Plain},
    {"label_36", "QLabel", "groupBox_15", {180, 180, 166, 15}, "Lift Maximum Value", Right},
    {"tb_max_lift", "QLineEdit", "groupBox_15", {190, 200, 75, 25}, "", Plain},
    {"label_37", "QLabel", "groupBox_15", {180, 240, 166, 15}, "Grip Maximum Value", Right},
    {"tb_max_grip", "QLineEdit", "groupBox_15", {190, 260, 75, 25}, "", Plain},
    {"pushButton_9", "QPushButton", "groupBox_15", {270, 200, 85, 27}, "OK", Plain},
    {"pushButton_10", "QPushButton", "groupBox_15", {270, 260, 85, 27}, "Ok", Plain},
    {"bt_read_saved", "QPushButton", "tab_3", {328, 476, 141, 31}, "Read Saved Values", Plain},
    {"bt_save_values", "QPushButton", "tab_3", {500, 476, 151, 31}, "Save Values", Plain},
    // Frame, after the pages
    {"label_8", "QLabel", "centralWidget", {50, 540, 919, 34},
     "<a href=\"https://www.rovanta.info\">www.rovanta.info</a>", Centred},
    {"label_19", "QLabel", "centralWidget", {50, 560, 919, 34},
     "<a href=\"mailto:support@rovanta.info\">support@rovanta.info</a>", Centred},
    {"menuBar", "QMenuBar", "MainWindow", {0, 0, 1020, 25}, "", Plain},
    {"statusBar", "QStatusBar", "MainWindow", {}, "", Plain},
};

// The Control page raises its children in this order, so it is also their stacking order
// from bottom to top: the knob lies above the ring and the status label.
const QStringList controlStacking = {
    "im_backpad", "groupBox_6", "groupBox_7", "groupBox_8", "groupBox_9", "groupBox_10",
    "lb_enviar", "im_pad", "horizontalLayoutWidget_26", "horizontalLayoutWidget_25"};

const QString hSpacer = QStringLiteral("<hspacer>");
const QString vSpacer = QStringLiteral("<vspacer>");

// What the widget shows as its caption; empty for widgets without one.
QString caption(const QWidget *widget)
{
    if (auto box = qobject_cast<const QGroupBox *>(widget))
        return box->title();
    if (auto label = qobject_cast<const QLabel *>(widget))
        return label->text();
    // Covers push buttons and radio buttons alike through their common base class.
    if (auto button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (auto edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    // The format is the pattern with its placeholder, "%vv" here, not the text with the value
    // filled in.
    if (auto bar = qobject_cast<const QProgressBar *>(widget))
        return bar->format();
    // A null string compares equal to "", so the table can write "" for widgets without a caption.
    return QString();
}

// Turns the flags into the exact alignment to compare with. Without a flag it is left and
// vertically centred, Qt's default for labels and line edits. Centred is tested first and would
// win if both bits were set.
Qt::Alignment expectedAlignment(unsigned flags)
{
    if (flags & Centred)
        return Qt::AlignCenter;
    if (flags & Right)
        return Qt::AlignRight | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// Names a layout item for the comparison in layouts(). An item answers one of the three questions
// with a pointer and the others with null, so the order of the checks does not change the result.
QString itemName(QLayoutItem *item)
{
    if (QWidget *widget = item->widget())
        return widget->objectName();
    if (QLayout *layout = item->layout())
        return layout->objectName();
    // A spacer that does not expand sideways counts as vertical here; layouts() then checks its
    // full size policy, so a spacer that expands in neither direction still fails.
    if (QSpacerItem *spacer = item->spacerItem())
        return spacer->expandingDirections() & Qt::Horizontal ? hSpacer : vSpacer;
    return QStringLiteral("<unknown>");
}

// The tab page that holds the widget, or the window for the frame; a page is its own.
// Pages other than the current one are hidden by the tab widget, not by the form.
const QWidget *pageOf(const QWidget *widget)
{
    // Climbs from the widget until the parent is the stack in which QTabWidget keeps its pages;
    // that object name is Qt's own. For "label" the path is horizontalLayoutWidget, groupBox, tab,
    // and tab is returned. A page meets the condition in the first round and returns itself.
    for (const QWidget *w = widget; w->parentWidget(); w = w->parentWidget()) {
        if (w->parentWidget()->objectName() == "qt_tabwidget_stackedwidget")
            return w;
    }
    // Reached by the widgets outside the pages, such as the menu bar or the two link labels.
    return widget->window();
}

// Follows the parent's list of children, which is in creation order until a child is raised:
// raise() moves the child to the end. The list therefore also gives the stacking from bottom to
// top. Layouts and unnamed children are left out.
QStringList childWidgetNames(const QObject *parent)
{
    QStringList names;
    for (const QObject *child : parent->children()) {
        if (child->isWidgetType() && !child->objectName().isEmpty())
            names << child->objectName();
    }
    return names;
}

// Everything a click could change that the user would see: texts, values, checks.
QStringList visibleState(const QMainWindow &window)
{
    // Gives one string per widget, so a failed comparison of two snapshots shows the widget that
    // differs. The two snapshots must come from the same window, as the order follows its object
    // tree.
    QStringList state{window.windowTitle()};
    for (const QWidget *widget : window.findChildren<QWidget *>()) {
        QString entry = widget->objectName() + '=' + caption(widget);
        if (auto button = qobject_cast<const QAbstractButton *>(widget))
            entry += QString::number(button->isChecked());
        // The range is included along with the value, so a change of the limits would be noticed
        // even if the value stayed the same.
        if (auto slider = qobject_cast<const QAbstractSlider *>(widget))
            entry += QStringLiteral("%1/%2/%3").arg(slider->minimum()).arg(slider->value())
                         .arg(slider->maximum());
        // The count catches entries added or removed behind an unchanged current text.
        if (auto combo = qobject_cast<const QComboBox *>(widget))
            entry += combo->currentText() + QString::number(combo->count());
        if (auto tabs = qobject_cast<const QTabWidget *>(widget))
            entry += QString::number(tabs->currentIndex());
        if (auto bar = qobject_cast<const QProgressBar *>(widget))
            entry += QString::number(bar->value());
        state << entry;
    }
    return state;
}

// Finds a child by name and type, in any depth. If the name is missing or belongs to another class
// it logs which one and returns null, so the log explains a failed check in the caller.
template<typename T = QWidget>
T *find(const QWidget &window, const QString &name)
{
    T *found = window.findChild<T *>(name);
    if (!found)
        qWarning("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return found;
}

// Global because a Qt message handler is a plain function and cannot carry a pointer to the test.
QStringList constructionWarnings;

// Keeps warnings and drops every other kind of message, so it should be installed only for the few
// lines under test.
void recordWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        constructionWarnings << message;
}

} // namespace

// Compares the built window with the tables above. Tests that just read use the shared m_form;
// tests that move a slider, check a button or click build a MainWindow of their own, so that no
// change leaks into a later test.
class FormTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void everySlotFindsItsWidget();
    void windowFrame();
    void creditLinks();
    void widgets_data();
    void widgets();
    void siblingOrder_data();
    void siblingOrder();
    void controlPageStacking();
    void layouts_data();
    void layouts();
    void sliders_data();
    void sliders();
    void monitorDisplaysStartEmpty();
    void commandRadioPairsAreIndependent();
    void indicatorsTakeAnyCombination();
    void valueLabelFollowsSlider_data();
    void valueLabelFollowsSlider();
    void pageStepMovesValueLabel_data();
    void pageStepMovesValueLabel();
    void okButtonsChangeNothing_data();
    void okButtonsChangeNothing();

private:
    // Looks in the shared window only. Tests with their own window have to call find() with it
    // instead.
    template<typename T = QWidget>
    T *child(const QString &name) const { return find<T>(*m_form, name); }

    // Declared before the other members, so it is created before them and destroyed after them.
    TempCwd m_cwd; // the servo limits file, if read at start-up, lands here
    // Cleared before each test; a count of zero at the end of a test shows that working the
    // control raised no notice.
    std::unique_ptr<NoticeCatcher> m_notices;
    // One window, never shown and never changed, for the tests that only look at the
    // form; the tests that work the controls build their own.
    std::unique_ptr<MainWindow> m_form;
};

// The order matters: the working directory is checked before a window is built in it, and the
// catcher exists before the window, so that it is there while the constructor runs.
void FormTest::initTestCase()
{
    QVERIFY(m_cwd.isValid());
    m_notices = std::make_unique<NoticeCatcher>();
    m_form = std::make_unique<MainWindow>();
}

// Also runs before each data row, so notices from one row do not count in the next.
void FormTest::init()
{
    m_notices->clear();
}

// Takes things down in the reverse order, so the catcher is still there while the window is
// destroyed.
void FormTest::cleanupTestCase()
{
    m_form.reset();
    m_notices.reset();
}

// Builds one more window with a recording message handler in place. Qt connects slots named
// on_<object>_<signal> by name and warns about each one for which it finds no object or signal;
// such a warning is the one sign of a slot that would stay silent.
void FormTest::everySlotFindsItsWidget()
{
    constructionWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    {
        // The inner block destroys the window before the handler is put back.
        MainWindow window;
    }
    // Must come before the check below. A failed QVERIFY2 returns from the function, and the
    // recording handler would then swallow the messages of all later tests.
    qInstallMessageHandler(previous);

    // The filter keeps the warnings that contain this text; other warnings from the constructor do
    // not fail the test.
    const QStringList unbound =
        constructionWarnings.filter("QMetaObject::connectSlotsByName: No matching signal");
    QVERIFY2(unbound.isEmpty(), qPrintable(unbound.join('\n')));
}

void FormTest::windowFrame()
{
    const MainWindow &window = *m_form;
    QCOMPARE(window.objectName(), QString("MainWindow"));
    // The window has not been shown, so this is the size set by the code and not one adjusted by a
    // window manager.
    QCOMPARE(window.size(), QSize(1020, 625));
    QCOMPARE(window.windowTitle(), QString("Rovanta"));
    QVERIFY(!window.windowIcon().availableSizes().isEmpty()); // the icon file loaded

    QCOMPARE(window.centralWidget(), child("centralWidget"));
    // menuBar() creates an empty bar if the window has none. Comparing it with the named child
    // proves that the bar is the one from the form; the same goes for statusBar() below.
    QCOMPARE(window.menuBar(), child<QMenuBar>("menuBar"));
    QVERIFY(window.menuBar()->actions().isEmpty());
    QCOMPARE(window.statusBar(), child<QStatusBar>("statusBar"));
    QVERIFY(window.statusBar()->currentMessage().isEmpty());

    auto tabs = child<QTabWidget>("tabWidget");
    QVERIFY(tabs);
    // Has to match before the loop, which uses the tab index to pick from the two lists of three.
    QCOMPARE(tabs->count(), 3);
    const QStringList pages{"tab", "tab_2", "tab_3"};
    const QStringList titles{"Monitor", "Control", "Extra"};
    for (int i = 0; i < tabs->count(); ++i) {
        QCOMPARE(tabs->widget(i)->objectName(), pages.at(i));
        QCOMPARE(tabs->tabText(i), titles.at(i));
    }
    QCOMPARE(tabs->currentIndex(), 0);
}

// The patterns check the shape of the two links rather than their exact targets, which stand in
// the widget table.
void FormTest::creditLinks()
{
    // The anchors ^ and $ require the text to be one link and nothing else, with a target free of
    // quotes and spaces and a visible part that is not empty.
    const QRegularExpression webLink(R"(^<a href="https?://[^"\s]+">[^<\n]+</a>$)");
    // The same shape, with some text required on both sides of the @.
    const QRegularExpression mailLink(R"(^<a href="mailto:[^"@\s]+@[^"\s]+">[^<\n]+</a>$)");

    auto web = child<QLabel>("label_8");
    auto mail = child<QLabel>("label_19");
    QVERIFY(web && mail);
    QVERIFY2(webLink.match(web->text()).hasMatch(), qPrintable(web->text()));
    QVERIFY2(mailLink.match(mail->text()).hasMatch(), qPrintable(mail->text()));
    for (QLabel *label : {web, mail}) {
        // Without this property a click would make the label emit a signal instead of opening the
        // link.
        QVERIFY(label->openExternalLinks());
        // A label in its automatic text format uses this same guess; if it said no, the user would
        // see the raw tags.
        QVERIFY(Qt::mightBeRichText(label->text()));
    }
}

// Turns each table row into a data row. The values must be streamed in the order of the columns,
// and flags needs the column type unsigned, because QFETCH asks for exactly that type.
void FormTest::widgets_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<unsigned>("flags");

    for (const FormWidget &w : formWidgets) {
        QTest::newRow(w.name) << QString(w.className) << QString(w.parent) << w.geometry
                              << QString(w.text) << w.flags;
    }
}

// Checks one widget against its row: first class, parent, place and caption, then the font and
// general state, and at last what applies to labels, line edits or radio buttons only.
void FormTest::widgets()
{
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(unsigned, flags);

    QWidget *widget = child(QTest::currentDataTag());
    QVERIFY(widget);
    // The name from the meta object is the exact class, so a subclass in place of the listed class
    // would fail.
    QCOMPARE(QString(widget->metaObject()->className()), className);
    QVERIFY(widget->parent());
    QCOMPARE(widget->parent()->objectName(), parentName);
    if (!geometry.isNull())
        QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(caption(widget), text);

    // The attribute is set when a widget got a font itself, not when it inherits one. The size
    // alone could not tell: bt_read_obs takes over the font of its group box, yet its row has no
    // NinePoint.
    QCOMPARE(widget->testAttribute(Qt::WA_SetFont), bool(flags & NinePoint));
    if (flags & NinePoint)
        QCOMPARE(widget->font().pointSize(), 9);

    QVERIFY(widget->isEnabled());
    // isVisible() would be false throughout, since the window is never shown. isVisibleTo() asks
    // whether the widget would appear if its page were shown. The pages themselves are left out,
    // as the tab widget hides those that are not current.
    if (pageOf(widget) != widget)
        QVERIFY(widget->isVisibleTo(pageOf(widget)));
    QVERIFY(widget->styleSheet().isEmpty());
    QVERIFY(widget->toolTip().isEmpty());

    if (auto label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->alignment(), expectedAlignment(flags));
    if (auto edit = qobject_cast<QLineEdit *>(widget)) {
        QCOMPARE(edit->alignment(), expectedAlignment(flags));
        QCOMPARE(edit->isReadOnly(), bool(flags & ReadOnly));
        // The default of QLineEdit.
        QCOMPARE(edit->maxLength(), 32767); // no length limit of its own
    }
    if (auto radio = qobject_cast<QRadioButton *>(widget)) {
        QVERIFY(radio->isCheckable());
        // Radio buttons exclude their siblings by default. The indicators have to switch that off,
        // because several of them may be on at once.
        QCOMPARE(radio->autoExclusive(), !(flags & Indicator));
        QVERIFY(!radio->isChecked());
    }
}

// Groups the widget table by parent and expects the children in table order. For verticalWidget
// the row is lb_bat, bt_read, progres_bat.
void FormTest::siblingOrder_data()
{
    QTest::addColumn<QStringList>("expected");

    // The list keeps the order in which parents first appear; the hash beside it has no order of
    // its own and would shuffle the rows.
    QStringList parents;
    QHash<QString, QStringList> children;
    for (const FormWidget &w : formWidgets) {
        if (!parents.contains(w.parent))
            parents << w.parent;
        children[w.parent] << w.name;
    }
    for (const QString &parent : qAsConst(parents)) {
        // The tab widget orders its pages itself (see windowFrame), and the Control page
        // raises its children into an order of its own (see controlPageStacking).
        if (parent != "qt_tabwidget_stackedwidget" && parent != "tab_2")
            QTest::newRow(qPrintable(parent)) << children.value(parent);
    }
}

// Siblings stack in the order the form creates them.
void FormTest::siblingOrder()
{
    QFETCH(QStringList, expected);

    const QString parentName = QTest::currentDataTag();
    // The window is not among its own children, so a lookup by name would not find it.
    const QObject *parent = parentName == "MainWindow" ? m_form.get() : child(parentName);
    QVERIFY(parent);
    QStringList actual = childWidgetNames(parent);
    // Drops named children that are not in the table, such as those Qt adds itself. What remains
    // is compared in order, and a missing widget still fails because the list gets shorter.
    actual.erase(std::remove_if(actual.begin(), actual.end(),
                                [&](const QString &name) { return !expected.contains(name); }),
                 actual.end());
    QCOMPARE(actual, expected);
}

// The raised order differs from the creation order: im_backpad is created after the group boxes
// but lies below them.
void FormTest::controlPageStacking()
{
    auto page = child("tab_2");
    QVERIFY(page);
    // Nothing is filtered here, so a new named widget on this page needs an entry in
    // controlStacking.
    QCOMPARE(childWidgetNames(page), controlStacking);
}

void FormTest::layouts_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("owner"); // container widget, or the enclosing layout
    QTest::addColumn<int>("margin");
    QTest::addColumn<QStringList>("items");

    const QString H = "QHBoxLayout";
    const QString V = "QVBoxLayout";
    // One-letter aliases keep the item lists below short enough to read as a picture of the row.
    const QString &h = hSpacer;
    const QString &v = vSpacer;
    const QStringList sensors{"bt_read_compass_2", "tb_s0", "tb_s1", "tb_s2", "tb_s3",
                              "tb_s4", "tb_s5", "tb_s6", "tb_s7"};
    // The numbers in these names do not follow the captions: bt_read_analo_2 reads "Read 1" and
    // bt_read_analog_3 reads "Read 2". The names have to be written as they are, since the lookup
    // uses them.
    const QStringList analogButtons{"bt_read_analo_0", "bt_read_analo_2", "bt_read_analog_3",
                                    "bt_read_analog_4", "bt_read_analog_5",
                                    "bt_read_analog_6"};

    // One margin serves all four sides. The helper also fixes the order of the columns in a single
    // place.
    auto row = [](const char *name, const QString &cls, const QString &owner, int margin,
                  const QStringList &items) {
        QTest::newRow(name) << cls << owner << margin << items;
    };
    // Monitor
    row("horizontalLayout", H, Hlw, 0, {"verticalLayout", "verticalLayout_2"});
    // A layout added to another layout becomes its child, so the owner here is horizontalLayout
    // and not the container widget.
    row("verticalLayout", V, "horizontalLayout", 0,
        {v, "label", "cb_serial", "label_2", "cb_baudrate"});
    row("verticalLayout_2", V, "horizontalLayout", 0, {"bt_refresh", v, "bt_open", "bt_close"});
    // The only row with a margin other than 0.
    row("verticalLayout_3", V, "verticalWidget", 11, {"horizontalLayout_2", "progres_bat"});
    row("horizontalLayout_2", H, "verticalLayout_3", 0, {"lb_bat", "bt_read"});
    row("verticalLayout_4", V, "verticalLayoutWidget_2", 0, {"r_left", "r_right"});
    row("horizontalLayout_3", H, "horizontalLayoutWidget_3", 0, analogButtons);
    row("horizontalLayout_4", H, "horizontalLayoutWidget_4", 0,
        {"lb_adc0", "lb_adc1", "lb_adc2", "lb_adc3", "lb_adc4", "lb_adc5"});
    // Control
    row("horizontalLayout_7", H, "horizontalLayoutWidget_6", 0,
        {"label_9", "tb_line1", "bt_line1_send"});
    row("horizontalLayout_6", H, "horizontalLayoutWidget_2", 0,
        {"label_10", "tb_line2", "bt_line2_send"});
    row("verticalLayout_5", V, "verticalLayoutWidget", 0, {"r_led_on", "r_led_off"});
    row("verticalLayout_6", V, "verticalLayoutWidget_3", 0, {"r_ir_on", "r_ir_off"});
    row("horizontalLayout_8", H, "horizontalLayoutWidget_7", 0, {"label_11", "sl_left"});
    row("horizontalLayout_9", H, "horizontalLayoutWidget_8", 0, {"label_12", "sl_right"});
    row("horizontalLayout_10", H, "horizontalLayoutWidget_9", 0, {"bt_break", "bt_duty_send"});
    // Two spacers before the label and one after it put it to the right of the middle;
    // lb_velocity, with one on each side, sits in the middle.
    row("horizontalLayout_11", H, "horizontalLayoutWidget_10", 0, {h, h, "lb_duty_left", h});
    row("horizontalLayout_12", H, "horizontalLayoutWidget_11", 0, {h, h, "lb_duty_right", h});
    row("verticalLayout_7", V, "verticalLayoutWidget_4", 0, {"sl_buzzer", "lb_buzzer",
                                                            "bt_buzzer"});
    row("horizontalLayout_23", H, "horizontalLayoutWidget_26", 0, {"label_17", "sl_velocity"});
    row("horizontalLayout_20", H, "horizontalLayoutWidget_25", 0, {h, "lb_velocity", h});
    // Extra
    row("horizontalLayout_13", H, "horizontalLayoutWidget_12", 0,
        {"tb_bearing", "tb_roll", "tb_pitch"});
    // The captions run Bearing, Roll, Pitch, the order of the three fields in the row above,
    // although label_13 comes last.
    row("horizontalLayout_14", H, "horizontalLayoutWidget_13", 0,
        {"label_14", h, h, "label_15", h, h, "label_13", h});
    row("horizontalLayout_15", H, "horizontalLayoutWidget_14", 0, {h, "tb_sonar", h});
    row("horizontalLayout_16", H, "horizontalLayoutWidget_15", 0, {h, "label_18", h});
    row("horizontalLayout_17", H, "horizontalLayoutWidget_16", 0, sensors);
    row("horizontalLayout_18", H, "horizontalLayoutWidget_17", 0, {"label_16", "sl_pan"});
    // The layout holds just the label, which therefore fills it; the text is centred by the
    // label's own alignment.
    row("horizontalLayout_19", H, "horizontalLayoutWidget_18", 0, {"lb_pan"});
    row("horizontalLayout_21", H, "horizontalLayoutWidget_19", 0, {"label_20", "sl_tilt"});
    row("horizontalLayout_22", H, "horizontalLayoutWidget_20", 0, {"lb_tilt"});
    row("horizontalLayout_25", H, "horizontalLayoutWidget_21", 0, {"label_24", "sl_lift"});
    row("horizontalLayout_26", H, "horizontalLayoutWidget_22", 0, {"lb_lift"});
    row("horizontalLayout_27", H, "horizontalLayoutWidget_23", 0, {"label_26", "sl_grip"});
    row("horizontalLayout_28", H, "horizontalLayoutWidget_24", 0, {"lb_grip"});
}

// Compares a layout's class, owner, spacing and margins first, then walks its items, and checks
// the collected names at the end. A wrong spacer or stretch is therefore reported before a wrong
// order.
void FormTest::layouts()
{
    QFETCH(QString, className);
    QFETCH(QString, owner);
    QFETCH(int, margin);
    QFETCH(QStringList, items);

    // The search goes through nested layouts as well, because they are children in the object
    // tree.
    auto layout = m_form->findChild<QBoxLayout *>(QTest::currentDataTag());
    QVERIFY(layout);
    QCOMPARE(QString(layout->metaObject()->className()), className);
    QCOMPARE(layout->parent()->objectName(), owner);
    QCOMPARE(layout->spacing(), 6);
    QCOMPARE(layout->contentsMargins(), QMargins(margin, margin, margin, margin));

    QStringList actual;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        actual << itemName(item);
        // A stretch of 0 throughout means that size hints and policies alone share out the space.
        QCOMPARE(layout->stretch(i), 0);
        QCOMPARE(item->alignment(), Qt::Alignment());
        if (QSpacerItem *spacer = item->spacerItem()) {
            // Reuses the name just stored by itemName(), so name and expected shape of the spacer
            // cannot drift apart.
            const bool horizontal = actual.last() == hSpacer;
            const QSizePolicy expected =
                horizontal ? QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum)
                           : QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
            // The hint is turned with the direction: 40 by 20 for a horizontal spacer, 20 by 40
            // for a vertical one.
            QCOMPARE(spacer->sizeHint(), horizontal ? QSize(40, 20) : QSize(20, 40));
            QCOMPARE(spacer->sizePolicy(), expected);
        }
    }
    QCOMPARE(actual, items);
}

// Start values have to lie within their range, as a slider clamps whatever it is given. The start
// values here return in the label tests below, so a change has to be made in those tables too.
void FormTest::sliders_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("pageStep");
    QTest::addColumn<int>("ticks");

    // The tick positions are stored as int to fit the column; the test converts the slider's value
    // in the same way.
    const int below = QSlider::TicksBelow;
    const int none = QSlider::NoTicks;
    QTest::newRow("sl_left") << -100 << 100 << 0 << 10 << below;
    QTest::newRow("sl_right") << -100 << 100 << 0 << 10 << below;
    // The one slider with a page step other than 10.
    QTest::newRow("sl_buzzer") << 31 << 12000 << 1000 << 20 << below;
    QTest::newRow("sl_velocity") << 0 << 100 << 20 << 10 << below;
    QTest::newRow("sl_pan") << 60 << 200 << 145 << 10 << none;
    QTest::newRow("sl_tilt") << 60 << 175 << 110 << 10 << none;
    QTest::newRow("sl_lift") << 100 << 145 << 120 << 10 << none;
    QTest::newRow("sl_grip") << 50 << 150 << 90 << 10 << none;
}

void FormTest::sliders()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(int, pageStep);
    QFETCH(int, ticks);

    auto slider = child<QSlider>(QTest::currentDataTag());
    QVERIFY(slider);
    QCOMPARE(slider->minimum(), minimum);
    QCOMPARE(slider->maximum(), maximum);
    QCOMPARE(slider->value(), value);
    QCOMPARE(slider->pageStep(), pageStep);
    QCOMPARE(slider->singleStep(), 1);
    QCOMPARE(int(slider->tickPosition()), ticks);
    QCOMPARE(slider->orientation(), Qt::Horizontal);
    // With tracking on, the value changes during a drag and not just on release, which is what
    // lets the labels follow the handle.
    QVERIFY(slider->hasTracking());
}

// Uses a window of its own because it sets a value on the battery bar.
void FormTest::monitorDisplaysStartEmpty()
{
    MainWindow window;
    auto battery = find<QProgressBar>(window, "progres_bat");
    QVERIFY(battery);
    QCOMPARE(battery->minimum(), 0);
    QCOMPARE(battery->maximum(), 15);
    // Zero is a real value here. A QProgressBar in its reset state sits one below its minimum and
    // shows no text.
    QCOMPARE(battery->value(), 0);
    // The format "%vv" is the placeholder %v followed by a plain v, so 0 reads "0v" and 12 would
    // read "12v".
    QCOMPARE(battery->text(), QString("0v"));

    // A value outside 0..15 leaves the bar as it was.
    battery->setValue(16);
    // QProgressBar ignores a value out of range instead of clamping it: after 16 the bar still
    // holds 0, not 15.
    QCOMPARE(battery->value(), 0);

    QVERIFY(find<QComboBox>(window, "cb_serial")->isEditable()); // a pty path can be typed
    QVERIFY(!find<QComboBox>(window, "cb_baudrate")->isEditable());
}

// Radio buttons exclude others with the same parent. The LED pair and the IR pair have separate
// container widgets, and this test would fail if all four shared one.
void FormTest::commandRadioPairsAreIndependent()
{
    MainWindow window;
    auto ledOn = find<QRadioButton>(window, "r_led_on");
    auto ledOff = find<QRadioButton>(window, "r_led_off");
    auto irOn = find<QRadioButton>(window, "r_ir_on");
    auto irOff = find<QRadioButton>(window, "r_ir_off");
    QVERIFY(ledOn && ledOff && irOn && irOff);

    // setChecked rather than a click: a click would also send the command.
    irOn->setChecked(true);
    // Off is set first so that setting On next has something to clear.
    ledOff->setChecked(true);
    ledOn->setChecked(true);
    QVERIFY(ledOn->isChecked());
    QVERIFY(!ledOff->isChecked());
    QVERIFY(irOn->isChecked());
    QVERIFY(!irOff->isChecked());

    // Now the IR pair switches, and the LED choice must survive it.
    irOff->setChecked(true);
    QVERIFY(!irOn->isChecked());
    QVERIFY(ledOn->isChecked());
}

// r_left and r_right share one parent, the three r_pb buttons another. With Qt's default of mutual
// exclusion only one in each group could stay on.
void FormTest::indicatorsTakeAnyCombination()
{
    MainWindow window;
    QList<QRadioButton *> indicators;
    for (const char *name : {"r_left", "r_right", "r_pb1", "r_pb2", "r_pb3"})
        indicators << find<QRadioButton>(window, name);
    // A missing button leaves a null in the list, so this has to come before the loops that use
    // the pointers.
    QVERIFY(!indicators.contains(nullptr));

    for (QRadioButton *indicator : qAsConst(indicators))
        indicator->setChecked(true);
    // A second loop, because a button switched on later could have cleared an earlier one.
    for (QRadioButton *indicator : qAsConst(indicators))
        QVERIFY2(indicator->isChecked(), qPrintable(indicator->objectName()));

    // A click toggles an indicator and leaves the others alone.
    indicators.at(0)->click();
    // An exclusive radio button would stay on when clicked again, so this also proves that the
    // indicators are independent.
    QVERIFY(!indicators.at(0)->isChecked());
    QVERIFY(indicators.at(1)->isChecked());
    indicators.at(0)->click();
    QVERIFY(indicators.at(0)->isChecked());
    QCOMPARE(m_notices->count(), 0);
}

// The form's first text and the prefix used after a move are separate columns because the buzzer
// label has two spellings: "Frequency : 1000" at the start, then "Frequency: " before the new
// value.
void FormTest::valueLabelFollowsSlider_data()
{
    QTest::addColumn<QString>("labelName");
    QTest::addColumn<QString>("initialText");
    QTest::addColumn<QString>("prefix");

    QTest::newRow("sl_left") << "lb_duty_left" << "Value: 0" << "Value: ";
    QTest::newRow("sl_right") << "lb_duty_right" << "Value: 0" << "Value: ";
    QTest::newRow("sl_buzzer") << "lb_buzzer" << "Frequency : 1000" << "Frequency: ";
    QTest::newRow("sl_velocity") << "lb_velocity" << "Value: 20" << "Value: ";
    QTest::newRow("sl_pan") << "lb_pan" << "Value: 145" << "Value: ";
    QTest::newRow("sl_tilt") << "lb_tilt" << "Value: 110" << "Value: ";
    QTest::newRow("sl_lift") << "lb_lift" << "Value: 120" << "Value: ";
    QTest::newRow("sl_grip") << "lb_grip" << "Value: 90" << "Value: ";
}

// Moves one slider to both ends and back, and reads the label after each step. For sl_grip the
// labels are "Value: 50", "Value: 150" and "Value: 90".
void FormTest::valueLabelFollowsSlider()
{
    QFETCH(QString, labelName);
    QFETCH(QString, initialText);
    QFETCH(QString, prefix);

    MainWindow window;
    auto slider = find<QSlider>(window, QTest::currentDataTag());
    auto label = find<QLabel>(window, labelName);
    QVERIFY(slider && label);
    const int start = slider->value();
    QCOMPARE(label->text(), initialText);

    // A slider signals a change only when its value differs, so the label is not rewritten.
    slider->setValue(start); // no change, so the form's text stays
    QCOMPARE(label->text(), initialText);

    slider->setValue(slider->minimum());
    QCOMPARE(label->text(), prefix + QString::number(slider->minimum()));
    slider->setValue(slider->maximum());
    QCOMPARE(label->text(), prefix + QString::number(slider->maximum()));
    // Returning to the start is a real change, so the text now comes from the window's code. For
    // the buzzer it reads "Frequency: 1000", not the form's first text.
    slider->setValue(start);
    QCOMPARE(label->text(), prefix + QString::number(start));
    // Moving a slider by itself must not raise a notice, although no port has been opened.
    QCOMPARE(m_notices->count(), 0);
}

// Each text is the start value plus the page step: 1000 + 20 for the buzzer, 145 + 10 for pan. The
// sums stay below the maximum, so clamping plays no part.
void FormTest::pageStepMovesValueLabel_data()
{
    QTest::addColumn<QString>("labelName");
    QTest::addColumn<QString>("afterPageUp");

    QTest::newRow("sl_left") << "lb_duty_left" << "Value: 10";
    QTest::newRow("sl_right") << "lb_duty_right" << "Value: 10";
    QTest::newRow("sl_buzzer") << "lb_buzzer" << "Frequency: 1020";
    QTest::newRow("sl_velocity") << "lb_velocity" << "Value: 30";
    QTest::newRow("sl_pan") << "lb_pan" << "Value: 155";
    QTest::newRow("sl_tilt") << "lb_tilt" << "Value: 120";
    QTest::newRow("sl_lift") << "lb_lift" << "Value: 130";
    QTest::newRow("sl_grip") << "lb_grip" << "Value: 100";
}

void FormTest::pageStepMovesValueLabel()
{
    QFETCH(QString, labelName);
    QFETCH(QString, afterPageUp);

    MainWindow window;
    auto slider = find<QSlider>(window, QTest::currentDataTag());
    auto label = find<QLabel>(window, labelName);
    QVERIFY(slider && label);

    // The key goes through the slider's own key handling, the way a user moves it, whereas
    // setValue() skips that part.
    QTest::keyClick(slider, Qt::Key_PageUp);
    QCOMPARE(label->text(), afterPageUp);
}

void FormTest::okButtonsChangeNothing_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"pushButton_3", "pushButton_4", "pushButton_5", "pushButton_6",
                             "pushButton_7", "pushButton_8", "pushButton_9", "pushButton_10"})
        QTest::newRow(name) << QString(name);
}

// Checks in two ways that these buttons do nothing: no slot is named after the button, and a click
// leaves the visible state as it was.
void FormTest::okButtonsChangeNothing()
{
    QFETCH(QString, name);

    MainWindow window;
    auto button = find<QPushButton>(window, name);
    QVERIFY(button);
    const QMetaObject *meta = window.metaObject();
    // The underscore at the end closes the name, so the prefix for pushButton_3 would not match a
    // slot for a button named pushButton_30.
    const QByteArray prefix = "on_" + button->objectName().toLatin1() + '_';
    // Starting at methodOffset() limits the search to methods declared by the window's own class
    // and leaves out those inherited from Qt.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        QVERIFY2(!meta->method(i).name().startsWith(prefix), meta->method(i).name());

    const QStringList before = visibleState(window);
    QTest::mouseClick(button, Qt::LeftButton);
    // A call queued after the click runs once all that the click queued has run.
    bool caughtUp = false;
    // Tied to the window as its context, so the call is dropped if the window goes first.
    QTimer::singleShot(0, &window, [&caughtUp] { caughtUp = true; });
    // Runs the event loop until the flag is set, and fails if that does not happen within Qt
    // Test's time limit.
    QTRY_VERIFY(caughtUp);
    QCOMPARE(visibleState(window), before);
    QCOMPARE(m_notices->count(), 0);
}

// Supplies main() with a QApplication, which the widgets need. The include after it brings in the
// meta-object code, necessary because the class with Q_OBJECT is defined in this source and not in
// a header.
QTEST_MAIN(FormTest)
#include "tst_form.moc"
