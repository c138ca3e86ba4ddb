// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: where the window is placed and what the constructor fills in.
// The form itself is left to tst_form, the limits file read at start-up to tst_limits.
#include "labelpixmap.h"
#include "mainwindow.h"
#include "noticecatcher.h"
#include "tempcwd.h"
#include "windowplacement.h"

#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QtTest>

// centring() runs once per row of centring_data() and needs no window, while
// constructorFillsTheForm() builds a real MainWindow and inspects it through object names.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void centring_data();
    void centring();
    void constructorFillsTheForm();
};

void TestStartup::centring_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QPoint>("expected");

    // Half the difference on each axis: (1920 - 1020) / 2 = 450, and (1080 - 625) / 2 = 227.5, cut
    // to 227.
    QTest::newRow("full hd") << QSize(1920, 1080) << QSize(1020, 625) << QPoint(450, 227);
    QTest::newRow("exact fit") << QSize(1020, 625) << QSize(1020, 625) << QPoint(0, 0);
    QTest::newRow("odd difference") << QSize(1025, 630) << QSize(1020, 625) << QPoint(2, 2);
    // A window larger than the screen gets a negative position and is not held at 0, so it sticks
    // out on both sides.
    QTest::newRow("smaller screen") << QSize(800, 600) << QSize(1020, 625) << QPoint(-110, -12);
    // Both differences are -25. Integer division gives -12, where rounding down would give -13.
    QTest::newRow("odd negative truncates toward zero")
        << QSize(995, 600) << QSize(1020, 625) << QPoint(-12, -12);
}

void TestStartup::centring()
{
    QFETCH(QSize, screen);
    QFETCH(QSize, window);
    QFETCH(QPoint, expected);
    QCOMPARE(centredPosition(screen, window), expected);
}

void TestStartup::constructorFillsTheForm()
{
    // The working directory and the catcher come before the window, so both exist while its
    // constructor runs. Locals are destroyed in reverse order, so they also outlive it.
    TempCwd cwd;
    NoticeCatcher catcher;
    MainWindow window;

    auto baud = window.findChild<QComboBox *>("cb_baudrate");
    // QVERIFY returns from the test on a null pointer, so a renamed widget fails here and is not
    // dereferenced below.
    QVERIFY(baud);
    QStringList rates;
    for (int i = 0; i < baud->count(); ++i)
        rates << baud->itemText(i);
    QCOMPARE(rates, QStringList({"9600", "14400", "19200", "28800", "38400", "57600",
                                 "115200"}));
    QCOMPARE(baud->currentText(), QString("57600"));
    QVERIFY(!baud->isEditable());

    auto serial = window.findChild<QComboBox *>("cb_serial");
    QVERIFY(serial);
    QVERIFY(serial->isEditable()); // a pseudo-terminal path can be typed

    QCOMPARE(window.size(), QSize(1020, 625));
    QCOMPARE(window.findChild<QTabWidget *>("tabWidget")->currentIndex(), 0);

    QCOMPARE(labelPixmap(window.findChild<QLabel *>("myimg")).size(), QSize(200, 100));
    QCOMPARE(labelPixmap(window.findChild<QLabel *>("im_backpad")).size(), QSize(200, 200));
    QCOMPARE(labelPixmap(window.findChild<QLabel *>("im_pad")).size(), QSize(50, 50));
    QCOMPARE(window.findChild<QLabel *>("im_pad")->geometry(), QRect(97, 124, 50, 50));

    // Checked last, so that a notice raised at any point since construction is counted.
    QCOMPARE(catcher.count(), 0);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
