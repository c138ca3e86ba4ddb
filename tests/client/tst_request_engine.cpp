// SPDX-License-Identifier: GPL-3.0-or-later
// The client's reading rules (line ends, the quiet gap, deadlines, settling the line
// after a bad reply or a timeout), run by the request engine on a scripted link whose
// clock is virtual: each row scripts what the robot answers to each request and when,
// and checks what the engine makes of it and at which time on that clock it sends and
// returns. The same rules against a real port: tst_client_robot.
#include "rovanta/clientcore/callscript.h"
#include "rovanta/clientcore/requestengine.h"

#include <QtTest>

#include <functional>
#include <map>
#include <vector>

using rovanta::Error;
using rovanta::LineEnd;
using rovanta::detail::Expected;
using rovanta::detail::ReplyKind;

namespace {

constexpr std::int64_t NsPerMs = rovanta::detail::NsPerMs;
constexpr int TimeoutMs = 100;
constexpr int GapMs = 3;
const char Where[] = " on loop at 57600 baud";

// Bytes the robot sends, this many ms after the frame they answer.
struct Piece
{
    int atMs;
    std::string bytes;
};
using Answer = std::vector<Piece>;

// A link on a virtual clock that answers as scripted: each frame sent takes the next
// answer, whose pieces come at their times after it; no answer left is silence. The
// clock moves only as the engine waits.
class ScriptedLink : public rovanta::detail::Link
{
public:
    explicit ScriptedLink(std::vector<Answer> answers) : m_answers(std::move(answers)) {}

    std::vector<std::int64_t> sentAt; // the clock at each frame sent

    std::int64_t now() override { return m_now; }
    void send(const std::string &) override
    {
        sentAt.push_back(m_now);
        if (m_next < m_answers.size()) {
            for (const Piece &piece : m_answers[m_next])
                m_coming.emplace(m_now + piece.atMs * NsPerMs, piece.bytes);
        }
        ++m_next;
    }
    std::string receive(std::int64_t deadline) override
    {
        if (m_coming.empty() || m_coming.begin()->first > deadline) {
            m_now = std::max(m_now, deadline);
            return {};
        }
        m_now = std::max(m_now, m_coming.begin()->first);
        std::string bytes;
        while (!m_coming.empty() && m_coming.begin()->first <= m_now) {
            bytes += m_coming.begin()->second;
            m_coming.erase(m_coming.begin());
        }
        return bytes;
    }
    void discardInput() override
    {
        m_coming.erase(m_coming.begin(), m_coming.upper_bound(m_now));
    }
    void sleepUntil(std::int64_t deadline) override { m_now = std::max(m_now, deadline); }
    void log(const std::string &, const std::string &) override {}
    void close() override {}

private:
    std::vector<Answer> m_answers;
    size_t m_next = 0;
    std::multimap<std::int64_t, std::string> m_coming;
    std::int64_t m_now = 0;
};

// One read in a row, and what must come of it: the value, or the error's kind and
// message; the times on the link's clock, in ms, at which its frame is sent and the
// read returns.
struct Step
{
    ReplyKind kind;
    Answer answer;
    QString result;
    int sentAtMs;
    int doneAtMs;
    int extraQuietMs = 0;
};
using Steps = std::vector<Step>;

QString kindName(Error::Kind kind)
{
    return QString::fromStdString(rovanta::detail::kindName(kind));
}

QString ms(std::int64_t ns)
{
    return QString::number(double(ns) / NsPerMs);
}

// Bytes that never stop: one every 2 ms, less than the quiet gap, from `fromMs` on.
Answer chatter(int fromMs, int toMs)
{
    Answer answer;
    for (int at = fromMs; at <= toMs; at += 2)
        answer.push_back({at, "x"});
    return answer;
}

} // namespace

Q_DECLARE_METATYPE(LineEnd)
Q_DECLARE_METATYPE(Steps)

class TestRequestEngine : public QObject
{
    Q_OBJECT

private slots:
    void readingRules_data();
    void readingRules();
    void callsItsHooks();
    void defaultQuietGap_data();
    void defaultQuietGap();
};

void TestRequestEngine::readingRules_data()
{
    QTest::addColumn<LineEnd>("lineEnd");
    QTest::addColumn<Steps>("steps");

    const ReplyKind sonar = ReplyKind::Sonar;
    const ReplyKind battery = ReplyKind::Battery;
    const QString to = QString("\" to \"read sonar\"") + Where;

    QTest::newRow("LF learned, then a pause within a reply does not end it") << LineEnd::Auto
        << Steps{{battery, {{1, "BV7.20\n"}}, "7.2", 0, 1},
                 {sonar, {{1, "SN3"}, {60, "5\n"}}, "35", 1, 61}};
    QTest::newRow("CR LF learned, then required") << LineEnd::Auto
        << Steps{{sonar, {{1, "SN35\r\n"}}, "35", 0, 1},
                 {sonar, {{1, "SN36\n"}}, "BadReply: reply \"SN36\\n" + to
                                              + " does not end with CR LF", 1, 2}};
    QTest::newRow("CR LF set, the LF in a piece of its own") << LineEnd::CrLf
        << Steps{{sonar, {{1, "SN35\r"}, {2, "\n"}}, "35", 0, 2}};
    QTest::newRow("nothing learned: the quiet gap ends a reply") << LineEnd::Auto
        << Steps{{sonar, {{1, "SN35"}}, "35", 0, 1 + GapMs}};
    QTest::newRow("the first read's longer quiet learns a late LF") << LineEnd::Auto
        << Steps{{battery, {{1, "BV7.20"}, {15, "\n"}}, "7.2", 0, 15, 20},
                 {sonar, {{1, "SN3"}, {60, "5\n"}}, "35", 15, 75}};
    QTest::newRow("no line end: a pause within the gap joins the pieces") << LineEnd::None
        << Steps{{sonar, {{1, "SN3"}, {1 + GapMs - 1, "5"}}, "35", 0, 3 + GapMs}};
    // The rest comes after the next frame and spoils its reply; the late answer that
    // request's timeout leaves is then awaited for two timeouts.
    QTest::newRow("no line end: a pause beyond the gap cuts the reply") << LineEnd::None
        << Steps{{sonar, {{1, "SN3"}, {2 + GapMs, "5"}}, "3", 0, 1 + GapMs},
                 {sonar, {{1, "SN40"}}, "BadReply: incomplete or wrong reply \"5SN40" + to,
                  1 + GapMs, 1 + GapMs + TimeoutMs},
                 {sonar, {{1, "SN41"}}, "41", 1 + GapMs + 2 * TimeoutMs,
                  2 + 2 * GapMs + 2 * TimeoutMs}};
    QTest::newRow("no line end: an LF is a wrong byte") << LineEnd::None
        << Steps{{sonar, {{1, "SN35\n"}}, "BadReply: incomplete or wrong reply \"SN35\\n" + to,
                  0, TimeoutMs}};
    QTest::newRow("no reply") << LineEnd::Lf
        << Steps{{sonar, {}, "NoReply: no reply to \"read sonar\" within 0.1 s" + QString(Where),
                  0, TimeoutMs}};
    QTest::newRow("a reply cut short") << LineEnd::Lf
        << Steps{{sonar, {{1, "SN3"}}, "BadReply: incomplete or wrong reply \"SN3" + to, 0,
                  TimeoutMs}};
    QTest::newRow("well-formed by the deadline, quiet after it") << LineEnd::None
        << Steps{{sonar, {{TimeoutMs - 1, "SN35"}}, "35", 0, TimeoutMs - 1 + GapMs}};
    QTest::newRow("bytes of the reply after the deadline") << LineEnd::None
        << Steps{{sonar, {{TimeoutMs - 1, "SN3"}, {TimeoutMs + 1, "5"}},
                  "BadReply: incomplete or wrong reply \"SN35" + to, 0, TimeoutMs + 1}};
    QTest::newRow("a late answer is awaited and dropped") << LineEnd::None
        << Steps{{sonar, {{120, "SN35"}}, "NoReply: no reply to \"read sonar\" within 0.1 s"
                                               + QString(Where), 0, TimeoutMs},
                 {sonar, {{1, "SN36"}}, "36", 120 + GapMs, 121 + 2 * GapMs}};
    // Without the slow answer, the third frame would go at 353 ms, before the late SN2.
    QTest::newRow("a slow answer lengthens the wait for late ones") << LineEnd::None
        << Steps{{sonar, {{150, "SN1"}}, "NoReply: no reply to \"read sonar\" within 0.1 s"
                                              + QString(Where), 0, 100},
                 {sonar, {{250, "SN2"}}, "NoReply: no reply to \"read sonar\" within 0.1 s"
                                              + QString(Where), 153, 253},
                 {sonar, {{1, "SN3"}}, "3", 403 + GapMs, 404 + 2 * GapMs}};
    QTest::newRow("bytes after the LF: the next request waits for their LF") << LineEnd::Lf
        << Steps{{sonar, {{1, "SN35\nBV"}, {5, "8.20\n"}}, "35", 0, 1},
                 {sonar, {{1, "SN36\n"}}, "36", 5 + GapMs, 6 + GapMs}};
    QTest::newRow("bytes after the LF whose LF never comes") << LineEnd::Lf
        << Steps{{sonar, {{1, "SN35\nBV"}}, "35", 0, 1},
                 {sonar, {{1, "SN36\n"}}, "36", 1 + TimeoutMs, 2 + TimeoutMs}};
    QTest::newRow("a line that never falls quiet") << LineEnd::None
        << Steps{{sonar, chatter(150, 600), "NoReply: no reply to \"read sonar\" within 0.1 s"
                                                + QString(Where), 0, TimeoutMs},
                 {sonar, {}, "BadReply: the line does not fall quiet before \"read sonar\""
                                 + QString(Where), -1, 3 * TimeoutMs + 2}};
    QTest::newRow("wrong tag") << LineEnd::Lf
        << Steps{{sonar, {{1, "BV7.2\n"}}, "BadReply: wrong reply \"BV7.2" + to, 0, 1}};
    QTest::newRow("a value that does not parse") << LineEnd::Lf
        << Steps{{sonar, {{1, "SN-4\n"}}, "BadReply: reply \"SN-4" + to
                                              + " does not parse: the byte \"-\" where a digit belongs",
                  0, 1}};
}

void TestRequestEngine::readingRules()
{
    QFETCH(LineEnd, lineEnd);
    QFETCH(Steps, steps);

    std::vector<Answer> answers;
    for (const Step &step : steps)
        answers.push_back(step.answer);
    ScriptedLink link(answers);
    rovanta::detail::RequestEngine engine;
    engine.timeoutNs = TimeoutMs * NsPerMs;
    engine.gapNs = GapMs * NsPerMs;
    engine.lineEnd = lineEnd;
    engine.where = Where;
    engine.attach(&link);

    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        const std::string what = step.kind == ReplyKind::Sonar ? "read sonar" : "read battery";
        QString result;
        try {
            const auto reply = engine.read(what, "frame", Expected{step.kind, 0},
                                           step.extraQuietMs * NsPerMs);
            result = QString::number(reply.fields[0]);
        } catch (const Error &error) {
            result = kindName(error.kind()) + ": " + error.what();
        }
        // -1: the frame is not sent.
        const QString sentAt = link.sentAt.size() > i ? ms(link.sentAt[i]) : "-1";
        QCOMPARE(QString("step %1: %2; sent at %3, done at %4")
                     .arg(i + 1).arg(result, sentAt, ms(link.now())),
                 QString("step %1: %2; sent at %3, done at %4")
                     .arg(i + 1).arg(step.result).arg(step.sentAtMs).arg(step.doneAtMs));
    }
}

void TestRequestEngine::callsItsHooks()
{
    ScriptedLink link({{}, {{2, "BV7.20\n"}}});
    rovanta::detail::RequestEngine engine;
    engine.timeoutNs = TimeoutMs * NsPerMs;
    QStringList calls;
    const auto note = [&](const char *hook, const std::string &what, const std::string &bytes) {
        calls << QString("%1 %2 \"%3\" at %4")
                     .arg(hook, QString::fromStdString(what), QString::fromStdString(bytes),
                          ms(link.now()));
    };
    engine.sent = [&](const std::string &what, const std::string &frame) {
        note("sent", what, frame);
    };
    engine.replied = [&](const std::string &what, const std::string &text) {
        note("replied", what, text);
    };
    engine.failing = [&](Error::Kind kind) { calls << "failing " + kindName(kind); };

    const auto attempt = [&](const std::function<void()> &call) {
        try {
            call();
        } catch (const Error &error) {
            calls << "threw " + kindName(error.kind());
        }
    };
    const auto readBattery = [&] {
        calls << QString::number(
            engine.read("read battery", "battery", Expected{ReplyKind::Battery, 0}).fields[0]);
    };

    // Without a link nothing is sent, and the error is the engine's own.
    attempt([&] { engine.send("set LED", "led"); });
    engine.attach(&link);
    attempt([&] { engine.send("set LED", "led"); });
    attempt(readBattery);
    attempt(readBattery);
    QCOMPARE(calls, QStringList({"threw OpenFailed", "sent set LED \"led\" at 0",
                                 "sent read battery \"battery\" at 0",
                                 "replied read battery \"BV7.20\" at 2", "7.2",
                                 "sent read battery \"battery\" at 2", "failing NoReply",
                                 "threw NoReply"}));
}

void TestRequestEngine::defaultQuietGap_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<double>("latencyMs");
    QTest::addColumn<int>("gapMs");

    // Four characters of 10 bits, plus the adapter's latency, rounded up.
    QTest::newRow("57600, a plain adapter") << 57600 << 2.0 << 3;
    QTest::newRow("9600, a plain adapter") << 9600 << 2.0 << 7;
    QTest::newRow("115200, an FTDI timer") << 115200 << 16.0 << 17;
    QTest::newRow("40000, exactly 1 ms") << 40000 << 0.0 << 1;
}

void TestRequestEngine::defaultQuietGap()
{
    QFETCH(int, baud);
    QFETCH(double, latencyMs);
    QFETCH(int, gapMs);

    QCOMPARE(rovanta::detail::defaultQuietGap(baud, latencyMs), gapMs);
}

QTEST_GUILESS_MAIN(TestRequestEngine)
#include "tst_request_engine.moc"
