// SPDX-License-Identifier: GPL-3.0-or-later
// The servo limits file: its text read into limit entries and written from the limit
// fields, and the real window reading it into the Extra page's fields and slider ranges
// at start-up and on "Read Saved Values", and saving it with "Save Values", all on real
// files in a fresh temporary folder.
// Files nobody meant to write, and folders that may not be written, are in
// tst_badinput_limits.
#include "limitsfixture.h"
#include "noticecatcher.h"
#include "tempcwd.h"
#include "withoutrootrights.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <climits>
#include <optional>

namespace {

// The value labels and the values they should show, "Value: 145|...", for one comparison.
QPair<QString, QString> labelsAndValues(const MainWindow &window)
{
    // Both lists grow in the same pass over ServoNames, so the same position in each belongs to
    // the same servo and a mismatch shows which label is stale.
    QStringList labels;
    QStringList values;
    for (const char *servo : ServoNames) {
        labels << window.findChild<QLabel *>(QStringLiteral("lb_") + servo)->text();
        values << "Value: "
                      + QString::number(
                          window.findChild<QSlider *>(QStringLiteral("sl_") + servo)->value());
    }
    return {labels.join('|'), values.join('|')};
}

} // namespace

// Qt Test runs initTestCase() first and then the slots in the order declared. A slot whose name
// has a _data partner runs once per row of that partner's table, with fresh local objects, so no
// row inherits a window or a folder from the one before.
class TestLimits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void parseFileText_data();
    void parseFileText();
    void servoLimit_data();
    void servoLimit();

    void readAtStartup_data();
    void readAtStartup();
    void readSavedValuesReadsAgain();
    void readOnlyFileIsRead();
    void unreadableFileNoticeComesBeforeWindow();

    void saveWritesEightLines_data();
    void saveWritesEightLines();
    void saveLeavesNoOldTail();
    void answerDecidesWhetherToReadBack_data();
    void answerDecidesWhetherToReadBack();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
};

// A skip in initTestCase() skips all the tests of the class, so no window is built on such a
// machine.
void TestLimits::initTestCase()
{
    // The window first changes into this folder; if it exists, the tests would work on
    // the file there instead of on their own temporary ones.
    if (QFileInfo::exists(QString::fromLatin1(Limits::FolderPath)))
        QSKIP("the limits folder exists on this machine; its file must not be touched");
}

void TestLimits::parseFileText_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QVector<int>>("values");

    QTest::newRow("empty") << QByteArray() << QStringList() << QVector<int>();
    // Unlike the empty file, which gives no entries at all, each empty line is an entry with an
    // empty text and the value 0. The window tests depend on this difference.
    QTest::newRow("eight empty lines") << QByteArray(8, '\n') << NoTexts << QVector<int>(8);
    // The key to remove is chosen by the position of the line: the first line is PANMIN, the
    // second PANMAX, and so on through the eight.
    QTest::newRow("keyed") << QByteArray("PANMIN: 75\n") << QStringList{"75"}
                           << QVector<int>{75};
    QTest::newRow("bare number") << QByteArray("75\n") << QStringList{"75"}
                                 << QVector<int>{75};
    QTest::newRow("no final line feed") << QByteArray("PANMIN: 75") << QStringList{"75"}
                                        << QVector<int>{75};
    // On the first line just "PANMIN: " is removed. "PANMAX: 180" therefore stays whole, and as it
    // is no number its value is 0, not 180.
    QTest::newRow("key of another line kept")
        << QByteArray("PANMAX: 180\n") << QStringList{"PANMAX: 180"} << QVector<int>{0};
    QTest::newRow("lower-case key kept")
        << QByteArray("panmin: 75\n") << QStringList{"panmin: 75"} << QVector<int>{0};
    // The key includes the blank after the colon, so "PANMIN:" does not match and the whole line
    // stays as text.
    QTest::newRow("key without its blank kept")
        << QByteArray("PANMIN:75\n") << QStringList{"PANMIN:75"} << QVector<int>{0};
    QTest::newRow("every copy of the key removed")
        << QByteArray("PANMIN: PANMIN: 75\n") << QStringList{"75"} << QVector<int>{75};
    QTest::newRow("letters") << QByteArray("PANMIN: abc\n") << QStringList{"abc"}
                             << QVector<int>{0};
    // Parsing keeps the number as it stands; -5 and 300 are brought into 0 to 255 by
    // Limits::servoLimit(), which has its own test.
    QTest::newRow("signed, out of byte range")
        << QByteArray("PANMIN: -5\nPANMAX: 300\n") << QStringList{"-5", "300"}
        << QVector<int>{-5, 300};
    QTest::newRow("sample file")
        << SampleFile << QStringList{"60", "200", "60", "175", "100", "145", "50", "150"}
        << QVector<int>{60, 200, 60, 175, 100, 145, 50, 150};
    QTest::newRow("ninth line ignored")
        << SampleFile + "PANMIN: 99\n"
        << QStringList{"60", "200", "60", "175", "100", "145", "50", "150"}
        << QVector<int>{60, 200, 60, 175, 100, 145, 50, 150};
    // The carriage return must be gone from the text as well, or the field would hold an invisible
    // character that a later save writes back.
    QTest::newRow("CRLF line ends") << QByteArray("PANMIN: 75\r\nPANMAX: 180\r\n")
                                    << QStringList{"75", "180"} << QVector<int>{75, 180};
    QTest::newRow("UTF-8") << QByteArray("PANMIN: caf\xC3\xA9\n") << QStringList{"café"}
                           << QVector<int>{0};
    // A lone E9 followed by a line feed is not valid UTF-8, so the decoder has to fall back to
    // Latin-1, where E9 is the accented e. The row above gives the same text from C3 A9.
    QTest::newRow("Latin-1 from an 8-bit locale")
        << QByteArray("PANMIN: caf\xE9\n") << QStringList{"café"} << QVector<int>{0};
    // Left in place, the mark would stand before "PANMIN: ", and the text and number would no
    // longer be "75" and 75.
    QTest::newRow("UTF-8 byte-order mark")
        << QByteArray("\xEF\xBB\xBFPANMIN: 75\n") << QStringList{"75"} << QVector<int>{75};
}

void TestLimits::parseFileText()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, texts);
    QFETCH(QVector<int>, values);

    // Decoding comes before parsing, so the encoding rows and the line rows go through the same
    // two steps.
    const QVector<Limits::Entry> entries = Limits::parseLimits(Limits::decodeFileText(content));
    QStringList actualTexts;
    QVector<int> actualValues;
    for (const Limits::Entry &entry : entries) {
        actualTexts << entry.text;
        actualValues << entry.value;
    }
    QCOMPARE(actualTexts, texts);
    QCOMPARE(actualValues, values);
}

void TestLimits::servoLimit_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");

    // The extreme values catch a clamp that does arithmetic on its input and overflows.
    QTest::newRow("lowest") << INT_MIN << 0;
    QTest::newRow("below zero") << -1 << 0;
    QTest::newRow("zero") << 0 << 0;
    QTest::newRow("top of a byte") << 255 << 255;
    QTest::newRow("above a byte") << 256 << 255;
    QTest::newRow("highest") << INT_MAX << 255;
}

void TestLimits::servoLimit()
{
    QFETCH(int, value);
    QFETCH(int, expected);
    QCOMPARE(Limits::servoLimit(value), expected);
}

void TestLimits::readAtStartup_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("texts");
    // Each servo is written as minimum..maximum@value, in the order pan, tilt, lift, grip.
    // "75..200@145" is a slider from 75 to 200 standing at 145.
    QTest::addColumn<QString>("ranges");

    QTest::newRow("no file") << false << QByteArray() << NoTexts << FormRanges;
    // No lines means no entries, so the sliders keep the ranges of the form. An empty file thus
    // acts like a missing one.
    QTest::newRow("empty file") << true << QByteArray() << NoTexts << FormRanges;
    // Here there are eight entries of value 0. Both ends of each range become 0 and the slider
    // value is pulled to 0 with them.
    QTest::newRow("eight empty lines")
        << true << QByteArray(8, '\n') << NoTexts << "0..0@0 0..0@0 0..0@0 0..0@0";
    QTest::newRow("keyed line, range keeps value")
        << true << QByteArray("PANMIN: 75\n") << QStringList{"75", "", "", "", "", "", "", ""}
        << "75..200@145 60..175@110 100..145@120 50..150@90";
    QTest::newRow("bare number")
        << true << QByteArray("75\n") << QStringList{"75", "", "", "", "", "", "", ""}
        << "75..200@145 60..175@110 100..145@120 50..150@90";
    // The unmatched text counts as 0 and goes to the field of its position, the pan minimum. The
    // range becomes 0..200; the pan maximum is untouched although the line names it.
    QTest::newRow("key of another line")
        << true << QByteArray("PANMAX: 180\n")
        << QStringList{"PANMAX: 180", "", "", "", "", "", "", ""}
        << "0..200@145 60..175@110 100..145@120 50..150@90";
    QTest::newRow("lower-case key")
        << true << QByteArray("panmin: 75\n")
        << QStringList{"panmin: 75", "", "", "", "", "", "", ""}
        << "0..200@145 60..175@110 100..145@120 50..150@90";
    QTest::newRow("sample file with a ninth line")
        << true << SampleFile + "GRIPMAX: 99\n"
        << QStringList{"60", "200", "60", "175", "100", "145", "50", "150"} << FormRanges;
    // "abc" counts as 0, so the pan maximum becomes 0. A QSlider lowers its minimum to a smaller
    // maximum, so 60 drops to 0 and the value 145 follows.
    QTest::newRow("letters in a maximum pull range and value down")
        << true << QByteArray("PANMIN: 60\nPANMAX: abc\n")
        << QStringList{"60", "abc", "", "", "", "", "", ""}
        << "0..0@0 60..175@110 100..145@120 50..150@90";
    // Entries apply one by one, even half a pair: the third line raises the tilt minimum from 60
    // to 80 while its maximum stays 175.
    QTest::newRow("fewer than eight lines")
        << true << QByteArray("PANMIN: 70\nPANMAX: 190\nTILTMIN: 80\n")
        << QStringList{"70", "190", "80", "", "", "", "", ""}
        << "70..190@145 80..175@110 100..145@120 50..150@90";
    // Only the sliders see the clamped numbers. For lift, 300 and 400 both become 255, which
    // leaves the range 255..255 and moves the value from 120 to 255; the fields still show 300 and
    // 400.
    QTest::newRow("limits beyond a byte are clamped, texts kept")
        << true
        << QByteArray("PANMIN: -5\nPANMAX: 300\nTILTMIN: -300\nTILTMAX: 256\n"
                      "LIFTMIN: 300\nLIFTMAX: 400\nGRIPMIN: 255\nGRIPMAX: 99999\n")
        << QStringList{"-5", "300", "-300", "256", "300", "400", "255", "99999"}
        << "0..255@145 0..255@110 255..255@255 255..255@255";
    // The value 145 lies below the new minimum of 150, so the slider moves to 150 before the user
    // touches it.
    QTest::newRow("minimum above the value pulls it up")
        << true << QByteArray("PANMIN: 150\nPANMAX: 180\n")
        << QStringList{"150", "180", "", "", "", "", "", ""}
        << "150..180@150 60..175@110 100..145@120 50..150@90";
    // Setting the minimum first gives 250..250, as QSlider raises a maximum of 200 to match;
    // setting the maximum to 240 then pulls both down to 240. A single setRange(250, 240) would
    // end at 250..250, so the order of the two steps shows in the result.
    QTest::newRow("minimum above the maximum raises it")
        << true << QByteArray("PANMIN: 250\nPANMAX: 240\n")
        << QStringList{"250", "240", "", "", "", "", "", ""}
        << "240..240@240 60..175@110 100..145@120 50..150@90";
}

void TestLimits::readAtStartup()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, texts);
    QFETCH(QString, ranges);

    // The window reads the file while it is constructed, so the order matters: enter the temporary
    // folder, write the file, start catching notices, then build the window. Built earlier, it
    // would miss the file or raise a box nobody catches.
    TempCwd cwd;
    const QString path = cwd.filePath(fileName());
    if (present)
        QVERIFY(writeFile(path, content));
    NoticeCatcher catcher;
    MainWindow window;

    QVERIFY(!window.isVisible()); // all of this is in force before the first show
    QCOMPARE(fieldTexts(window), texts);
    QCOMPARE(sliderRanges(window), ranges);
    // Start-up can move a slider, as in the rows where a limit pulls the value along, and the
    // labels must have followed by now.
    const auto labels = labelsAndValues(window);
    QCOMPARE(labels.first, labels.second);
    QCOMPARE(catcher.count(), 0);
    QCOMPARE(QFile::exists(path), present); // reading never creates the file
    if (present)
        QCOMPARE(readFile(path), content);
}

void TestLimits::readSavedValuesReadsAgain()
{
    TempCwd cwd;
    const QString path = cwd.filePath(fileName());
    QVERIFY(writeFile(path, "PANMIN: 70\nPANMAX: 190\nTILTMIN: 80\nTILTMAX: 170\n"
                            "LIFTMIN: 110\nLIFTMAX: 140\nGRIPMIN: 60\nGRIPMAX: 140\n"));
    NoticeCatcher catcher;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString started = "70..190@145 80..170@110 110..140@120 60..140@90";
    QCOMPARE(sliderRanges(window), started);

    // The second file has two lines, so only the pan limits change. The other six keep what the
    // first file gave them, not the defaults of the form; pan moves from 145 to the new minimum
    // 150.
    QVERIFY(writeFile(path, "PANMIN: 150\nPANMAX: 160\n"));
    click(window, "bt_read_saved");
    QCOMPARE(fieldTexts(window),
             QStringList({"150", "160", "80", "170", "110", "140", "60", "140"}));
    QCOMPARE(sliderRanges(window), "150..160@150 80..170@110 110..140@120 60..140@90");
    QCOMPARE(window.findChild<QLabel *>("lb_pan")->text(), QString("Value: 150"));

    // A missing file is no error on the button either: no box appears, nothing is reset to the
    // defaults, and no file is created.
    QVERIFY(QFile::remove(path));
    click(window, "bt_read_saved");
    QCOMPARE(sliderRanges(window), "150..160@150 80..170@110 110..140@120 60..140@90");
    QVERIFY(!QFile::exists(path));
    QCOMPARE(catcher.count(), 0);
}

void TestLimits::readOnlyFileIsRead()
{
    TempCwd cwd;
    const QString path = cwd.filePath(fileName());
    NoticeCatcher catcher;
    // The window is built before the file exists, so its start-up read finds nothing and the
    // ranges checked below can only come from the click.
    MainWindow window;
    QVERIFY(writeFile(path, "PANMIN: 70\nPANMAX: 190\n"));
    // The file must stay readable for others, as the click below runs without root rights. The
    // folder gets read and search permission but no write permission, so a read that needed to
    // create anything beside the file would fail.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    QVERIFY(QFile::setPermissions(cwd.path(), QFile::ReadOwner | QFile::ExeOwner
                                                  | QFile::ReadOther | QFile::ExeOther));
    {
        // Root is not held back by permission bits, so the click has to run as an ordinary user to
        // mean anything. The block ends this object's life before the folder permissions are put
        // back.
        WithoutRootRights rights;
        if (!rights.isOk())
            QSKIP("cannot switch to an unprivileged user for the permission check");
        click(window, "bt_read_saved");
    }
    QVERIFY(QFile::setPermissions(cwd.path(), QFile::ReadOwner | QFile::WriteOwner
                                                  | QFile::ExeOwner));

    // Comparing the texts instead of a count puts the message of an unexpected box into the test
    // report.
    QCOMPARE(catcher.texts(), QStringList());
    QCOMPARE(sliderRanges(window), "70..190@145 60..175@110 100..145@120 50..150@90");
}

void TestLimits::unreadableFileNoticeComesBeforeWindow()
{
    TempCwd cwd;
    // The name exists but cannot be opened as a file, which separates this case from a missing
    // file, where no notice appears.
    QVERIFY(QDir(cwd.path()).mkdir(fileName())); // a folder where the file should be
    NoticeCatcher catcher;
    MainWindow window;
    window.show();

    // The count covers both construction and show(), so the read must report its failure exactly
    // once. The visibility noted with the box proves that it came up before the window did.
    QCOMPARE(catcher.count(), 1);
    const Notice notice = catcher.notices().first();
    QCOMPARE(notice.title, QString("error"));
    QVERIFY2(!notice.text.isEmpty(), "the box gives no reason");
    QVERIFY(!notice.mainWindowVisible);
    QCOMPARE(fieldTexts(window), NoTexts);
    QCOMPARE(sliderRanges(window), FormRanges);
}

void TestLimits::saveWritesEightLines_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QByteArray>("expected");

    // These texts give the same bytes that the "sample file" row of the parser test splits, so
    // writing and reading agree in both directions.
    QTest::newRow("numbers")
        << QStringList{"60", "200", "60", "175", "100", "145", "50", "150"} << SampleFile;
    // The blank after the colon is written even when nothing follows, because the parser removes a
    // key only together with that blank.
    QTest::newRow("empty fields")
        << NoTexts
        << QByteArray("PANMIN: \nPANMAX: \nTILTMIN: \nTILTMAX: \n"
                      "LIFTMIN: \nLIFTMAX: \nGRIPMIN: \nGRIPMAX: \n");
    // Nothing is checked or trimmed: " 7 " keeps both blanks, so its line has two after the colon.
    // "PANMIN: 3" in the fourth field keeps its foreign key and reads back unchanged, since that
    // line strips "TILTMAX: ".
    QTest::newRow("not numbers, as typed")
        << QStringList{"abc", " 7 ", "-5", "PANMIN: 3", "1e3", "", "0x10", "café"}
        << QByteArray("PANMIN: abc\nPANMAX:  7 \nTILTMIN: -5\nTILTMAX: PANMIN: 3\n"
                      "LIFTMIN: 1e3\nLIFTMAX: \nGRIPMIN: 0x10\nGRIPMAX: caf\xC3\xA9\n");
    QTest::newRow("minimum above maximum")
        << QStringList{"200", "60", "175", "60", "145", "100", "150", "50"}
        << QByteArray("PANMIN: 200\nPANMAX: 60\nTILTMIN: 175\nTILTMAX: 60\n"
                      "LIFTMIN: 145\nLIFTMAX: 100\nGRIPMIN: 150\nGRIPMAX: 50\n");
    // A raw line break would add a line and shift each later limit to the wrong field, because
    // lines are matched by position. Each break character becomes one blank, so "9\r\n1" has two
    // between its digits.
    QTest::newRow("line break in a field")
        << QStringList{"7\n8", "9\r\n1", "", "", "", "", "", ""}
        << QByteArray("PANMIN: 7 8\nPANMAX: 9  1\nTILTMIN: \nTILTMAX: \n"
                      "LIFTMIN: \nLIFTMAX: \nGRIPMIN: \nGRIPMAX: \n");
}

void TestLimits::saveWritesEightLines()
{
    QFETCH(QStringList, texts);
    QFETCH(QByteArray, expected);

    TempCwd cwd;
    NoticeCatcher catcher;
    MainWindow window;
    setFieldTexts(window, texts);
    // Answering No leaves the file as the save wrote it, without a read back into the window. The
    // answer has to be set before the click, as the question comes up during it.
    catcher.answerNext(QMessageBox::No);
    click(window, "bt_save_values");

    QCOMPARE(readFile(cwd.filePath(fileName())), expected);
    // The bytes must come out the same from the formatting function alone and through the fields
    // and the button.
    QCOMPARE(Limits::formatLimits(texts), expected);
    QCOMPARE(QDir(cwd.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{fileName()}); // no temporary file left beside it
}

void TestLimits::saveLeavesNoOldTail()
{
    TempCwd cwd;
    const QString path = cwd.filePath(fileName());
    // The extra lines add 20 times 9, so 180 bytes, and the new content is shorter than the old.
    // Overwriting from the start without cutting the file would leave part of them behind.
    QVERIFY(writeFile(path, SampleFile + QByteArray("old tail\n").repeated(20)));
    NoticeCatcher catcher;
    MainWindow window;
    setFieldTexts(window, {"1", "2", "3", "4", "5", "6", "7", "8"});
    click(window, "bt_save_values");

    QCOMPARE(readFile(path), QByteArray("PANMIN: 1\nPANMAX: 2\nTILTMIN: 3\nTILTMAX: 4\n"
                                        "LIFTMIN: 5\nLIFTMAX: 6\nGRIPMIN: 7\nGRIPMAX: 8\n"));
}

void TestLimits::answerDecidesWhetherToReadBack_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("ranges");

    // The answer decides about the sliders alone: Yes applies the file just written, No leaves the
    // form's ranges. The No row also shows that filling the fields does not move a slider by
    // itself.
    QTest::newRow("yes") << int(QMessageBox::Yes)
                         << "70..190@145 80..170@110 110..140@120 60..140@90";
    QTest::newRow("no") << int(QMessageBox::No) << FormRanges;
}

void TestLimits::answerDecidesWhetherToReadBack()
{
    QFETCH(int, answer);
    QFETCH(QString, ranges);

    TempCwd cwd;
    NoticeCatcher catcher;
    MainWindow window;
    window.show();
    const QStringList texts{"70", "190", "80", "170", "110", "140", "60", "140"};
    setFieldTexts(window, texts);
    catcher.answerNext(QMessageBox::StandardButton(answer));
    click(window, "bt_save_values");

    QCOMPARE(catcher.count(), 1);
    QCOMPARE(catcher.notices().first().title, QString("Saved"));
    QCOMPARE(catcher.notices().first().text, QString("Read new configs?"));
    // The file is written whichever answer is given, as the question comes after the save.
    QCOMPARE(readFile(cwd.filePath(fileName())), Limits::formatLimits(texts));
    QCOMPARE(fieldTexts(window), texts);
    QCOMPARE(sliderRanges(window), ranges);
}

void TestLimits::failedSaveKeepsOldFile_data()
{
    QTest::addColumn<QString>("obstacle");

    QTest::newRow("file is a folder") << "folder";
    QTest::newRow("read-only file") << "read-only file";
    QTest::newRow("read-only folder") << "read-only folder";
    QTest::newRow("full disk") << "full disk";
}

void TestLimits::failedSaveKeepsOldFile()
{
    QFETCH(QString, obstacle);

    TempCwd cwd;
    // On the full disk, the folder is a small tmpfs inside the temporary one.
    const QString folder = obstacle == "full disk" ? cwd.filePath(QStringLiteral("disk"))
                                                   : cwd.path();
    const QString path = QDir(folder).filePath(fileName());
    // Mounting happens in the "full disk" row alone, hence the optional. Being declared after cwd,
    // it is destroyed first, so the mount ends before the temporary folder around it goes away.
    std::optional<FullDisk> disk;
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    // The execute bits let an ordinary user enter the folder. Without them the save would fail
    // because the path is out of reach, whatever the obstacle under test.
    const QFile::Permissions openFolder = readOnly | QFile::ExeOwner | QFile::ExeGroup
                                          | QFile::ExeOther;
    if (obstacle == "folder") {
        QVERIFY(QDir(cwd.path()).mkdir(fileName()));
    } else if (obstacle == "full disk") {
        disk.emplace(folder);
        if (!disk->reason().isEmpty())
            QSKIP(qPrintable(disk->reason()));
        // The sample has to be written before fill() uses up the space. The current folder then
        // moves into the small disk, because the window looks for its file there.
        QVERIFY(writeFile(path, SampleFile));
        QVERIFY(disk->fill());
        QVERIFY(QDir::setCurrent(folder));
    } else {
        // In the read-only folder the file itself may be written by anyone.
        QVERIFY(writeFile(path, SampleFile));
        // Writing straight into the file would work in the read-only folder, so the expected error
        // means that the save needs to create a file beside it. In the other row the folder is
        // writable and replacing the file by a rename would work, yet a read-only file must be
        // refused.
        QVERIFY(QFile::setPermissions(path, obstacle == "read-only folder"
                                                ? readOnly | QFile::WriteOwner
                                                      | QFile::WriteGroup | QFile::WriteOther
                                                : readOnly));
        QVERIFY(QFile::setPermissions(cwd.path(), obstacle == "read-only folder"
                                                      ? openFolder
                                                      : openFolder | QFile::WriteOther
                                                            | QFile::WriteOwner));
    }
    NoticeCatcher catcher;
    MainWindow window;
    // The folder in the file's place already raises an error at start-up. In the other rows
    // SampleFile is read without a notice and gives the same ranges as the form, so one check at
    // the end fits all rows.
    QCOMPARE(catcher.count(), obstacle == "folder" ? 1 : 0); // the read at start-up
    // Start-up notices are dropped here, so the count after the click belongs to the save alone.
    catcher.clear();
    setFieldTexts(window, {"1", "2", "3", "4", "5", "6", "7", "8"});
    // The listing is taken just before the save; comparing it afterwards reveals a temporary file
    // left behind by the failed attempt.
    const QStringList entriesBefore = QDir(folder).entryList(QDir::NoDotAndDotDot
                                                             | QDir::AllEntries);
    {
        // A full disk is full for root too; the other obstacles stop only other users.
        std::optional<WithoutRootRights> rights;
        if (obstacle != "full disk")
            rights.emplace();
        if (rights && !rights->isOk())
            QSKIP("cannot switch to an unprivileged user for the permission check");
        click(window, "bt_save_values");
    }
    // The folder becomes writable for its owner again, so that it can be emptied when the test
    // ends.
    QVERIFY(QFile::setPermissions(cwd.path(), QFile::ReadOwner | QFile::WriteOwner
                                                  | QFile::ExeOwner));

    QCOMPARE(catcher.count(), 1); // no "Saved" question after the error
    QCOMPARE(catcher.notices().first().title, QString("error"));
    QVERIFY2(!catcher.notices().first().text.isEmpty(), "the box gives no reason");
    // A folder has no content to compare; it is enough that the save has not replaced it.
    if (obstacle == "folder")
        QVERIFY(QFileInfo(path).isDir());
    else
        QCOMPARE(readFile(path), SampleFile);
    QCOMPARE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), entriesBefore);
    QDir::setCurrent(cwd.path()); // out of the tmpfs before it is unmounted
    // The typed values stay in the fields after the error, so the user can try again, and the
    // sliders do not take them over.
    QCOMPARE(fieldTexts(window).first(), QString("1"));
    QCOMPARE(sliderRanges(window), FormRanges);
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestLimits)
#include "tst_limits.moc"
