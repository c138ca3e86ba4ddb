// SPDX-License-Identifier: GPL-3.0-or-later
// Servo limits files that nobody meant to write: ten megabytes, binary content, text
// in an 8-bit encoding, lines of 100 000 characters; a file that may not be read and a
// folder where it may not be written. Each case says what the real window shows; in
// none of them does it crash or hang, and reading never changes the file, so nothing in
// it is lost. Well-formed files, and a file that is a folder, are tst_limits' part.
#include "limitsfixture.h"
#include "noticecatcher.h"
#include "tempcwd.h"
#include "withoutrootrights.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

namespace {

const QString ZeroRanges = "0..0@0 0..0@0 0..0@0 0..0@0";

const QStringList SampleTexts = {"60", "200", "60", "175", "100", "145", "50", "150"};

// A line edit holds at most this many characters; longer text is cut when it is set.
constexpr int FieldLength = 32767;

QStringList withFirst(const QString &first, const QStringList &texts)
{
    QStringList result = texts;
    result[0] = first;
    return result;
}

// Every byte value from 0x01 to 0xFF but the line feed, once per line.
QByteArray everyByteLine()
{
    QByteArray line;
    for (int byte = 1; byte < 256; ++byte) {
        if (byte != '\n')
            line += char(byte);
    }
    return line;
}

QByteArray pngImage()
{
    QFile image(":/pad.png");
    return image.open(QIODevice::ReadOnly) ? image.readAll() : QByteArray();
}

} // namespace

class TestBadInputLimits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void oddFileAtStartup_data();
    void oddFileAtStartup();
    void unreadableFileKeepsShownLimits();
    void unwritableFolderKeepsTypedLimits();
};

void TestBadInputLimits::initTestCase()
{
    // The window first changes into this folder; if it exists, the tests would work on
    // the file there instead of on their own temporary ones.
    if (QFileInfo::exists(QString::fromLatin1(Limits::FolderPath)))
        QSKIP("the limits folder exists on this machine; its file must not be touched");
}

void TestBadInputLimits::oddFileAtStartup_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("ranges");

    const QByteArray tenMegabytes(10 << 20, 'x');
    const QByteArray longLine(100000, '7');
    const QString everyByte = QString::fromLatin1(everyByteLine());

    // Only the first eight lines count, however much follows them.
    QTest::newRow("10 MB: eight lines and a tail of one line")
        << SampleFile + tenMegabytes << SampleTexts << FormRanges;
    QTest::newRow("10 MB: eight lines and a tail of short lines")
        << SampleFile + QByteArray("GRIPMAX: 1\n").repeated(tenMegabytes.size() / 11)
        << SampleTexts << FormRanges;
    // One line of 10 MB: the field shows as much as it holds, the limit is 0.
    QTest::newRow("10 MB in one line")
        << "PANMIN: " + tenMegabytes << withFirst(QString(FieldLength, 'x'), NoTexts)
        << "0..200@145 60..175@110 100..145@120 50..150@90";

    // Not UTF-8, so read as Latin-1, one character per byte; none of it is a number.
    QTest::newRow("binary: every byte value but zero")
        << (everyByteLine() + '\n').repeated(8)
        << QStringList{everyByte, everyByte, everyByte, everyByte, everyByte, everyByte,
                       everyByte, everyByte}
        << ZeroRanges;
    // A zero byte ends the file's text, as it ends a reply, so a file that a crash
    // filled with zeros applies nothing.
    QTest::newRow("binary: a PNG image")
        << pngImage() << QStringList{QString::fromLatin1("\x89PNG"), "\x1a", "", "", "", "",
                                     "", ""}
        << "0..0@0 60..175@110 100..145@120 50..150@90";
    QTest::newRow("binary: zero bytes only") << QByteArray(4096, '\0') << NoTexts << FormRanges;
    QTest::newRow("zero byte inside a line")
        << QByteArray("PANMIN: 70\nPANMAX: 190\nTILTMIN: 80") + '\0' + "junk\nTILTMAX: 90\n"
        << QStringList{"70", "190", "80", "", "", "", "", ""}
        << "70..190@145 80..175@110 100..145@120 50..150@90";
    QTest::newRow("Latin-1 text")
        << QByteArray("PANMIN: 75\nPANMAX: 180 \xb0\nTILTMIN: \xe9t\xe9\n")
        << QStringList{"75", QString::fromLatin1("180 \xb0"), QString::fromLatin1("\xe9t\xe9"),
                       "", "", "", "", ""}
        << "0..0@0 0..175@110 100..145@120 50..150@90";
    QTest::newRow("UTF-8 text")
        << QByteArray("PANMIN: 75\nPANMAX: 180\xc2\xb0\n")
        << QStringList{"75", QString::fromUtf8("180\xc2\xb0"), "", "", "", "", "", ""}
        << "0..0@0 60..175@110 100..145@120 50..150@90";

    // Long lines keep every later line in its place.
    QTest::newRow("line of 100 000 characters first")
        << QByteArray(100000, 'x') + '\n' + SampleFile.mid(SampleFile.indexOf('\n') + 1)
        << withFirst(QString(FieldLength, 'x'), SampleTexts)
        << "0..200@145 60..175@110 100..145@120 50..150@90";
    QTest::newRow("value of 100 000 digits")
        << "PANMIN: " + longLine + '\n' << withFirst(QString(FieldLength, '7'), NoTexts)
        << "0..200@145 60..175@110 100..145@120 50..150@90";
    QTest::newRow("value followed by 100 000 blanks")
        << "PANMIN: 75" + QByteArray(100000, ' ') + "\nPANMAX: 180\n"
        << QStringList{QString("75") + QString(FieldLength - 2, ' '), "180", "", "", "", "",
                       "", ""}
        << "75..180@145 60..175@110 100..145@120 50..150@90";
}

void TestBadInputLimits::oddFileAtStartup()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, texts);
    QFETCH(QString, ranges);

    TempCwd cwd;
    const QString path = cwd.filePath(fileName());
    QVERIFY(writeFile(path, content));
    NoticeCatcher catcher;
    MainWindow window;

    QCOMPARE(fieldTexts(window), texts);
    QCOMPARE(sliderRanges(window), ranges);
    QCOMPARE(catcher.count(), 0);
    QVERIFY2(readFile(path) == content, "reading changed the file");
}

// A file that may not be read: the box titled "error" gives the reason, and the limits
// read earlier stay in the fields and sliders.
void TestBadInputLimits::unreadableFileKeepsShownLimits()
{
    TempCwd cwd;
    const QString path = cwd.filePath(fileName());
    QVERIFY(writeFile(path, "PANMIN: 70\nPANMAX: 190\n"));
    NoticeCatcher catcher;
    MainWindow window;
    const QStringList texts = {"70", "190", "", "", "", "", "", ""};
    const QString ranges = "70..190@145 60..175@110 100..145@120 50..150@90";
    QCOMPARE(sliderRanges(window), ranges);

    // Only its owner may write it, and nobody may read it; the folder may be entered.
    QVERIFY(writeFile(path, "PANMIN: 80\nPANMAX: 180\n"));
    QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
    QVERIFY(QFile::setPermissions(cwd.path(), QFile::ReadOwner | QFile::WriteOwner
                                                  | QFile::ExeOwner | QFile::ExeOther));
    {
        WithoutRootRights rights;
        if (!rights.isOk())
            QSKIP("cannot switch to an unprivileged user for the permission check");
        click(window, "bt_read_saved");
    }
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));

    QCOMPARE(catcher.count(), 1);
    QCOMPARE(catcher.notices().first().title, QString("error"));
    QVERIFY2(!catcher.notices().first().text.isEmpty(), "the box gives no reason");
    QCOMPARE(fieldTexts(window), texts);
    QCOMPARE(sliderRanges(window), ranges);
    QCOMPARE(readFile(path), QByteArray("PANMIN: 80\nPANMAX: 180\n"));
}

// A folder where no file may be created: reading finds nothing and says nothing; saving
// shows the box titled "error" and leaves no file behind, and the typed limits stay in
// the fields, so that the same save succeeds once the folder may be written.
void TestBadInputLimits::unwritableFolderKeepsTypedLimits()
{
    TempCwd cwd;
    const QString path = cwd.filePath(fileName());
    QVERIFY(QFile::setPermissions(cwd.path(), QFile::ReadOwner | QFile::ExeOwner
                                                  | QFile::ReadOther | QFile::ExeOther));
    NoticeCatcher catcher;
    MainWindow window;
    QCOMPARE(catcher.count(), 0);
    const QStringList typed = {"70", "190", "80", "170", "110", "140", "60", "140"};
    for (int index = 0; index < typed.size(); ++index)
        window.findChild<QLineEdit *>(FieldNames[index])->setText(typed.at(index));
    {
        WithoutRootRights rights;
        if (!rights.isOk())
            QSKIP("cannot switch to an unprivileged user for the permission check");
        click(window, "bt_save_values");
    }
    QVERIFY(QFile::setPermissions(cwd.path(), QFile::ReadOwner | QFile::WriteOwner
                                                  | QFile::ExeOwner));

    QCOMPARE(catcher.count(), 1); // the error, and no "Saved" question
    QCOMPARE(catcher.notices().first().title, QString("error"));
    QVERIFY2(!catcher.notices().first().text.isEmpty(), "the box gives no reason");
    QCOMPARE(QDir(cwd.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
    QCOMPARE(fieldTexts(window), typed);
    QCOMPARE(sliderRanges(window), FormRanges);

    catcher.answerNext(QMessageBox::Yes);
    click(window, "bt_save_values");
    QCOMPARE(catcher.count(), 2);
    QCOMPARE(catcher.notices().last().title, QString("Saved"));
    QCOMPARE(readFile(path), Limits::formatLimits(typed));
    QCOMPARE(sliderRanges(window), "70..190@145 80..170@110 110..140@120 60..140@90");
}

QTEST_MAIN(TestBadInputLimits)
#include "tst_badinput_limits.moc"
