// SPDX-License-Identifier: GPL-3.0-or-later
// The robot's replies read as plain bytes: which display a text fills and with what,
// the tag order, trimming, numbers that are not numbers, and bytes that are not text.
// The same replies through the window are in tst_readresponse, broken input in
// tst_badinput_replies, and robot-sim's own replies in tst_protocol_roundtrip.
#include "rovanta/protocol/replies.h"

#include <QtTest>

#include <climits>

using Replies::Reply;
using Replies::Target;

namespace {

// One line that shows everything a reply asks of the panel, e.g.
// "Battery texts=[12.6 v] bar=12" or "Compass wrong connection".
QString describe(const Reply &reply)
{
    static const char *const names[] = {"None",    "Buttons", "Obstacles",   "Battery",
                                        "Compass", "Sonar",   "LineSensors", "Analog"};
    std::string text = names[int(reply.target)];
    if (reply.target == Target::Analog)
        text += ' ' + std::to_string(reply.channel);
    if (!reply.checks.empty()) {
        text += " checks=";
        for (bool checked : reply.checks)
            text += checked ? '1' : '0';
    }
    if (!reply.texts.empty()) {
        text += " texts=[";
        for (size_t i = 0; i < reply.texts.size(); ++i)
            text += (i > 0 ? "|" : "") + reply.texts[i];
        text += ']';
    }
    if (reply.target == Target::Battery)
        text += " bar=" + std::to_string(reply.barValue);
    if (reply.wrongConnection)
        text += " wrong connection";
    return QString::fromStdString(text);
}

} // namespace

class TestReplies : public QObject
{
    Q_OBJECT

private slots:
    void readReply_data();
    void readReply();
};

void TestReplies::readReply_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("expected");

    auto row = [](const char *name, const QByteArray &received, const QString &expected) {
        QTest::newRow(name) << received << expected;
    };

    row("BU0 clears all", "BU0", "Buttons checks=000");
    row("BU1", "BU1", "Buttons checks=100");
    row("BU3", "BU3", "Buttons checks=001");
    row("BU4 keeps", "BU4", "Buttons");
    row("BU empty keeps", "BU", "Buttons");
    row("BU01 keeps", "BU01", "Buttons");
    row("BU1 with line end", "BU1\r\n", "Buttons checks=100");
    row("BU2 with blanks", " BU2\t ", "Buttons checks=010");
    row("OB0", "OB0", "Obstacles checks=00");
    row("OB1 is left", "OB1", "Obstacles checks=10");
    row("OB2 is right", "OB2", "Obstacles checks=01");
    row("OB3 is both", "OB3", "Obstacles checks=11");
    row("OB empty keeps", "OB", "Obstacles");
    row("tag after value", "1OB", "Obstacles checks=10");
    row("BU before OB", "OB3BU1", "Buttons");
    row("BU before BV", "BV2BU", "Buttons");

    row("BV12.6", "BV12.6", "Battery texts=[12.6 v] bar=12");
    row("BV alone", "BV", "Battery texts=[ v] bar=0");
    row("BV with line end", "BV7.4\r\n", "Battery texts=[7.4 v] bar=7");
    row("BV comma is no number", "BV12,6", "Battery texts=[12,6 v] bar=0");
    row("BV negative cut toward zero", "BV-3.9", "Battery texts=[-3.9 v] bar=-3");
    row("BV -0.5", "BV-0.5", "Battery texts=[-0.5 v] bar=0");
    row("BV nan", "BVnan", "Battery texts=[nan v] bar=0");
    row("BV inf", "BVinf", "Battery texts=[inf v] bar=0");
    row("BV overflow", "BV1e400", "Battery texts=[1e400 v] bar=0");
    row("BV huge held at int max", "BV1e300",
        QStringLiteral("Battery texts=[1e300 v] bar=%1").arg(INT_MAX));
    row("BV huge negative held at int min", "BV-1e300",
        QStringLiteral("Battery texts=[-1e300 v] bar=%1").arg(INT_MIN));
    row("every tag removed", "BV1BV2", "Battery texts=[12 v] bar=12");
    row("two replies in one read", "SN35BV7.2", "Battery texts=[SN357.2 v] bar=0");
    row("cut at zero byte", QByteArray("BV12\0BU1junk", 12), "Battery texts=[12 v] bar=12");
    row("zero byte first", QByteArray("\0BV12", 5), "None");
    row("lower case ignored", "bv12", "None");
    row("nothing", "", "None");
    row("no tag", "hello 42", "None");

    row("CP three fields", "CP123,4,-5", "Compass texts=[123|4|-5]");
    row("CP empty middle field", "CP1,,3", "Compass texts=[1||3]");
    row("CP fields trimmed", "CP 1, 2 ,3\r\n", "Compass texts=[1|2|3]");
    row("CP fourth field ignored", "CP1,2,3,4", "Compass texts=[1|2|3]");
    row("CP two fields", "CP123,4", "Compass wrong connection");
    row("CP alone", "CP", "Compass wrong connection");
    row("SN", "SN120", "Sonar texts=[120]");
    row("SN alone", "SN", "Sonar texts=[]");
    row("SN with line end", "SN120\r\n", "Sonar texts=[120]");
    row("AD eight", "AD0,1,2,3,4,5,6,7", "LineSensors texts=[0|1|2|3|4|5|6|7]");
    row("AD eight empty", "AD,,,,,,,", "LineSensors texts=[|||||||]");
    row("AD nine", "AD0,1,2,3,4,5,6,7,8", "LineSensors texts=[0|1|2|3|4|5|6|7]");
    row("AD seven", "AD0,1,2,3,4,5,6", "LineSensors wrong connection");

    row("AC3 512", "AC3512", "Analog 3 texts=[2.50v]");
    row("AC0 1023", "AC01023", "Analog 0 texts=[5.00v]");
    row("AC0 1022 rounds up", "AC01022", "Analog 0 texts=[5.00v]");
    row("AC5 alone", "AC5", "Analog 5 texts=[0.00v]");
    row("AC1 with line end", "AC1100\r\n", "Analog 1 texts=[0.49v]");
    row("AC2 not a number", "AC2abc", "Analog 2 texts=[0.00v]");
    row("AC4 nan", "AC4nan", "Analog 4 texts=[0.00v]");
    row("AC0 beyond the scale", "AC01e308", "Analog 0 texts=[0.00v]");
    row("AC0 before AC5", "AC5AC0", "Analog 0 texts=[0.00v]");
    row("AC6 is no tag", "AC6", "None");

    row("invalid UTF-8 kept as replacement",
        "\xff" "SN\xc3" "5", QString::fromUtf8("Sonar texts=[\xef\xbf\xbd\xef\xbf\xbd" "5]"));

    // Where the reading differs from strtod, printf and the C library's blanks.
    row("BV leading plus", "BV+12.5", "Battery texts=[+12.5 v] bar=12");
    row("BV minus sign U+2212", "BV\xe2\x88\x92" "12.5",
        QString::fromUtf8("Battery texts=[\xe2\x88\x92" "12.5 v] bar=-12"));
    row("BV point first, exponent", "BV.5e1", "Battery texts=[.5e1 v] bar=5");
    row("BV point last", "BV5.", "Battery texts=[5. v] bar=5");
    row("BV hexadecimal is no number", "BV0x10", "Battery texts=[0x10 v] bar=0");
    row("BV space inside is no number", "BV1 2", "Battery texts=[1 2 v] bar=0");
    row("BV trailing letters are no number", "BV12abc", "Battery texts=[12abc v] bar=0");
    row("BV inf with digits", "BVinf1", "Battery texts=[inf1 v] bar=0");
    row("BV below the smallest normal double", "BV1e-310", "Battery texts=[1e-310 v] bar=0");
    row("SN file separator is no blank", "SN5\x1c", "Sonar texts=[5\x1c]");
    row("SN no-break spaces trimmed", "SN\xc2\xa0" "5\xc2\xa0", "Sonar texts=[5]");
    row("SN ideographic space and U+0085 trimmed", "SN\xe3\x80\x80" "5\xc2\x85",
        "Sonar texts=[5]");
    row("SN zero-width space kept", "SN\xe2\x80\x8b" "5",
        QString::fromUtf8("Sonar texts=[\xe2\x80\x8b" "5]"));
    row("byte order mark at the start dropped", "\xef\xbb\xbfSN5", "Sonar texts=[5]");
    row("byte order mark in the value kept", "SN\xef\xbb\xbf" "5",
        QString::fromUtf8("Sonar texts=[\xef\xbb\xbf" "5]"));
    row("tag left by a removal stays", "BBVV", "Battery texts=[BV v] bar=0");
    row("CP Unicode blanks around fields", "CP\xe2\x80\xa8" "1 ,\t2\xe2\x80\x89,3",
        "Compass texts=[1|2|3]");
    row("AC0 small negative keeps its sign", "AC0-1", "Analog 0 texts=[-0.00v]");
    row("AC0 minus zero shows no sign", "AC0-0", "Analog 0 texts=[0.00v]");
    row("AC0 below the smallest normal double", "AC0-1e-310", "Analog 0 texts=[-0.00v]");
    row("AC0 exact half rounds up", "AC0127.875", "Analog 0 texts=[0.63v]");
    row("AC0 exact half rounds up, odd", "AC0639.375", "Analog 0 texts=[3.13v]");
    row("AC0 every digit of a large voltage", "AC01e20", "Analog 0 texts=[488758553274682304.00v]");
    row("AC1 leading plus", "AC1+512", "Analog 1 texts=[2.50v]");
    row("AC2 minus sign U+2212", "AC2\xe2\x88\x92" "5", "Analog 2 texts=[-0.02v]");
}

void TestReplies::readReply()
{
    QFETCH(QByteArray, received);
    QFETCH(QString, expected);
    QCOMPARE(describe(Replies::readReply(received.toStdString())), expected);
}

QTEST_MAIN(TestReplies)
#include "tst_replies.moc"
