// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of the client's core, in standard C++, against Qt's own reading and
// formatting, which the panel and the programs' users know: the shortest form of a
// number (in messages and the values logged) as Qt 5 writes it (Qt 6 writes a few
// otherwise, "1e-04"; the core writes the same with either), the record's times to six
// decimals, and the LCD's count of characters with its first one beyond Latin-1.
#include "rovanta/clientcore/clientrecord.h"
#include "rovanta/clientcore/robotcalls.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

QByteArray qtShortest(double value)
{
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

// The LCD's message for a text, or empty for one it takes.
std::string lcdProblem(const std::string &text)
{
    try {
        rovanta::detail::checkLcdLine("LCD line 1", text);
        return {};
    } catch (const rovanta::Error &error) {
        return error.what();
    }
}

} // namespace

class TestClientText : public QObject
{
    Q_OBJECT

private slots:
    void shortest_data();
    void shortest();
    void shortestOfManyDoubles();
    void recordTimes();
    void lcdLine_data();
    void lcdLine();
};

void TestClientText::shortest_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");

    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("a quarter") << 0.25 << QByteArray("0.25");
    QTest::newRow("zero") << 0.0 << QByteArray("0");
    QTest::newRow("minus zero") << -0.0 << QByteArray("0");
    QTest::newRow("hundred") << 100.0 << QByteArray("100");
    QTest::newRow("a million") << 1e6 << QByteArray("1e+06");
    QTest::newRow("four zeros") << 8.9e6 << QByteArray("8900000");
    QTest::newRow("17 digits in full") << 46574762796777472.0 << QByteArray("46574762796777470");
    QTest::newRow("ten thousandth") << 1e-4 << QByteArray("0.0001");
    QTest::newRow("hundred thousandth") << 1e-5 << QByteArray("1e-05");
    QTest::newRow("a googol") << 1e100 << QByteArray("1e+100");
    QTest::newRow("negative") << -2.5e-7 << QByteArray("-2.5e-07");
    QTest::newRow("infinite") << -inf << QByteArray("-inf");
    QTest::newRow("not a number") << -std::nan("") << QByteArray("nan");
}

void TestClientText::shortest()
{
    QFETCH(double, value);
    QFETCH(QByteArray, text);

    QCOMPARE(QByteArray::fromStdString(rovanta::detail::shortest(value)), text);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QCOMPARE(qtShortest(value), text);
#endif
}

// Any bits, and whole numbers, decimals and powers of ten of every size.
void TestClientText::shortestOfManyDoubles()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QSKIP("Qt 6 lays out some numbers otherwise than Qt 5");
#endif
    std::mt19937_64 random(7);
    int differ = 0;
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t bits = random();
        double values[4];
        std::memcpy(&values[0], &bits, sizeof bits);
        values[1] = double(std::int64_t(random() % 10000000000000000ULL));
        values[2] = double(random() % 100000) / 1000.0;
        values[3] = std::pow(10.0, int(random() % 60) - 30) * double(random() % 1000);
        for (const double value : values) {
            if (QByteArray::fromStdString(rovanta::detail::shortest(value)) != qtShortest(value)
                && ++differ < 5)
                qWarning() << "differs:" << qtShortest(value);
        }
    }
    QCOMPARE(differ, 0);
}

// Exact halves of the sixth decimal (odd multiples of 1/128 s) are rounded up.
void TestClientText::recordTimes()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::string path = folder.filePath("record.csv").toStdString();
    std::vector<std::int64_t> times;
    for (std::int64_t half = 7812500; half < 3000000000; half += 2 * 7812500)
        times.push_back(half);
    std::mt19937_64 random(3);
    for (int i = 0; i < 2000; ++i)
        times.push_back(std::int64_t(random() % 4000000000000ULL));
    {
        rovanta::detail::ClientRecord record(path, "/dev/ttyUSB0", 57600);
        for (const std::int64_t time : times)
            record.log(time, "t", "");
    }
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), int(times.size()) + 3);
    for (size_t i = 0; i < times.size(); ++i) {
        const QByteArray time = lines.at(int(i) + 2).split(',').first();
        QCOMPARE(time, QByteArray::number(times[i] / 1e9, 'f', 6));
    }
    QCOMPARE(lines.at(2).split(',').first(), QByteArray("0.007813"));
}

void TestClientText::lcdLine_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("ASCII") << QByteArray("line follower");
    QTest::newRow("Latin-1") << QByteArray("caf\xc3\xa9 au lait 16");
    QTest::newRow("17 characters") << QByteArray("12345678901234567");
    QTest::newRow("euro sign") << QByteArray("5 \xe2\x82\xac");
    QTest::newRow("beyond 16 bits") << QByteArray("a\xf0\x9f\x98\x80");
    QTest::newRow("byte order mark first") << QByteArray("\xef\xbb\xbf" "abc");
    QTest::newRow("byte order mark later") << QByteArray("ab\xef\xbb\xbf");
    QTest::newRow("cut sequence") << QByteArray("a\xe2\x82zz");
    QTest::newRow("no UTF-8") << QByteArray("\xff\xfe");
    QTest::newRow("16 with a pair") << QByteArray("123456789012345\xf0\x9f\x98\x80");
}

// As the count of a QString and its first character beyond Latin-1.
void TestClientText::lcdLine()
{
    QFETCH(QByteArray, text);

    const QString qt = QString::fromUtf8(text);
    std::string expected;
    if (qt.size() > 16) {
        expected = "\"LCD line 1\": text of " + std::to_string(qt.size())
                   + " characters is longer than the display's 16";
    } else {
        for (const QChar c : qt) {
            if (c.unicode() > 0xFF) {
                expected = "\"LCD line 1\": character \"" + QString(c).toStdString()
                           + "\" is not Latin-1, which is all the display shows";
                break;
            }
        }
    }
    QCOMPARE(QByteArray::fromStdString(lcdProblem(text.toStdString())),
             QByteArray::fromStdString(expected));
}

QTEST_GUILESS_MAIN(TestClientText)
#include "tst_client_text.moc"
