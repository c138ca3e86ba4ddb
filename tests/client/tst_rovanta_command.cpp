// SPDX-License-Identifier: GPL-3.0-or-later
// The rovanta command as its users meet it: the real program against robot-sim, one
// table row per command line with the exit status, what goes to stdout and stderr and
// what robot-sim was sent (the option scan and the strict numbers are rows there too);
// how it prints what a robot on a pseudo-terminal answers; and how it ends on signals
// and on a pulled cable; and that the bash completion and the manual page list the
// options of the command's option table, no more and no fewer. The library's own reply
// handling is tst_client_robot's business.
#include "arguments.h"
#include "ptyresponder.h"
#include "ptyrobot.h"
#include "robotsimprocess.h"
#include "toolpaths.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <map>
#include <memory>

namespace {

QString robotSimProgram()
{
    return toolPath("ROVANTA_TEST_ROBOT_SIM");
}

QString rovantaProgram()
{
    return toolPath("ROVANTA_TEST_ROVANTA");
}

// How long the test waits for a program or robot-sim's output: only a failure bound.
constexpr int WaitMs = 30000;

// A timeout for calls that are answered: a loaded machine must not make them time out.
const QStringList GenerousTimeout{"--timeout", "10"};

// Option names, sorted, each once.
QStringList sortedNames(QStringList names)
{
    names.sort();
    names.removeDuplicates();
    return names;
}

// The names, long and short, of a command's options in the table ("" the global ones);
// with `valuesOnly`, of those that take a value.
QStringList tableNames(const std::string &command, bool valuesOnly = false)
{
    QStringList names;
    for (const RovantaCli::OptionSpec &option : RovantaCli::optionsOf(command)) {
        if (valuesOnly && !option.takesValue())
            continue;
        names << option.name;
        if (option.shortName)
            names << option.shortName;
    }
    return sortedNames(names);
}

// The option names in a manual page's text, where a dash is written "\-".
QStringList optionsIn(QString text)
{
    text.replace(QLatin1String("\\-"), QLatin1String("-"));
    QStringList names;
    const QRegularExpression option("(?<![\\w-])--?[a-z][a-z0-9-]*");
    for (auto match = option.globalMatch(text); match.hasNext();)
        names << match.next().captured();
    return sortedNames(names);
}

QString fileText(const char *variable)
{
    QFile file(toolPath(variable));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestRovantaCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void runs_data();
    void runs();
    void printsValuesExactly_data();
    void printsValuesExactly();
    void driveSendsThePadsSpeedsAndBrakes();
    void driveBrakesOnSignal_data();
    void driveBrakesOnSignal();
    void silentRobotEndsCallWithoutBrake_data();
    void silentRobotEndsCallWithoutBrake();
    void lostLinkIsReported_data();
    void lostLinkIsReported();
    void completionListsTheTable();
    void manPageListsTheTable();

private:
    std::unique_ptr<RobotSimProcess> m_sim;
    QString m_simPort;
    PtyRobot m_silent; // a line where nobody answers
};

void TestRovantaCommand::initTestCase()
{
    if (!m_silent.isValid())
        QSKIP("no pseudo-terminal can be had here");
    m_sim = std::make_unique<RobotSimProcess>(robotSimProgram());
    m_simPort = m_sim->start({"--seed", "7"});
    QVERIFY2(!m_simPort.isEmpty(), m_sim->outputSoFar().constData());
}

void TestRovantaCommand::cleanupTestCase()
{
    m_sim.reset();
}

void TestRovantaCommand::runs_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("portVariable"); // ROVANTA_PORT names robot-sim
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // regular expressions, matched in full
    QTest::addColumn<QString>("err");
    QTest::addColumn<QByteArray>("simSays"); // a line robot-sim logs then, if not empty

    const auto row = [](const char *name, QStringList args, int status, QString out,
                        QString err = QString(), bool portVariable = true,
                        QByteArray simSays = QByteArray()) {
        QTest::newRow(name) << args << portVariable << status << out << err << simSays;
    };
    // The rows that talk to robot-sim.
    const auto onSim = [&row](const char *name, QStringList args, QString out,
                              bool portVariable = true) {
        row(name, GenerousTimeout + args, 0, out, "", portVariable);
    };
    const auto sent = [&row](const char *name, QStringList args, const char *simSays) {
        row(name, GenerousTimeout + args, 0, "", "", true, simSays);
    };
    onSim("battery", {"read", "battery"}, "battery: 8\\.\\d\\d V\\n");
    onSim("sonar json", {"--format", "json", "read", "sonar"}, "\\{\"sonar\": \\d+\\}\\n");
    onSim("analog", {"read", "analog", "3"}, "analog3: \\d+\\nanalog3_volts: \\d\\.\\d\\d V\\n");
    onSim("all", {"read", "all"}, "battery: .*analog5_volts: \\d\\.\\d\\d V\\n");
    onSim("compass json", {"read", "compass", "--format=json"},
        "\\{\"bearing\": \\d+, \"roll\": -?\\d+, \"pitch\": -?\\d+\\}\\n");
    onSim("several sensors", {"read", "battery", "sonar", "analog", "3", "button"},
        "battery: 8\\.\\d\\d V\\nsonar: \\d+ cm\\nanalog3: \\d+\\nanalog3_volts: \\d\\.\\d\\d V\\n"
        "button: 0\\n");
    onSim("several sensors json", {"read", "button", "analog1", "sonar", "--format", "json"},
        "\\{\"button\": 0, \"analog1\": \\d+, \"analog1_volts\": [\\d.]+, \"sonar\": \\d+\\}\\n");
    onSim("option port", {"--port", "{sim}", "read", "button"}, "button: 0\\n", false);
    onSim("-p after the command", {"read", "button", "-p", "{sim}"}, "button: 0\\n", false);
    onSim("--port=", {"--port={sim}", "read", "button"}, "button: 0\\n", false);
    row("global options after the command", {"read", "sonar", "--no-check", "--timeout", "10.5",
                                             "--baud=57600"},
        0, "sonar: \\d+ cm\\n");
    sent("motors", {"motors", "-100", "100"}, "| motor duty left -100 right 100");
    sent("brake", {"brake"}, "| brake");
    sent("lcd", {"lcd", "2", "Hello there"}, "| LCD line 2 \"Hello there\"");
    sent("lcd text after --", {"lcd", "1", "--", "-menu-"}, "| LCD line 1 \"-menu-\"");
    sent("led", {"led", "on"}, "| LED on");
    sent("ir", {"ir", "off"}, "| IR off");
    sent("buzzer", {"buzzer", "440"}, "| buzzer 440 Hz");
    sent("servo", {"servo", "grip", "90"}, "| grip servo 90");
    // Decimals are rounded as Python's round() does: halves to the even side.
    sent("duties with decimals", {"motors", "50.5", "-40.6"}, "| motor duty left 50 right -41");
    sent("a half rounded up to even", {"motors", "51.5", "-0.5"}, "| motor duty left 52 right 0");
    sent("servo with decimals", {"servo", "tilt", "254.5"}, "| tilt servo 254");
    sent("pitch with decimals", {"buzzer", "440.49"}, "| buzzer 440 Hz");
    sent("buzzer off", {"buzzer", "off"}, "| buzzer 0 Hz");
    sent("buzzer 0", {"buzzer", "0"}, "| buzzer 0 Hz");
    // Words in any case.
    sent("drive in capitals", {"drive", "Forward-Right", "--for", "0.01", "--speed", "60.5"},
         "| motor duty left 60 right 30");
    sent("on in capitals", {"led", "ON"}, "| LED on");
    sent("servo in capitals", {"servo", "PAN", "3"}, "| pan servo 3");
    onSim("watch csv", {"watch", "sonar", "battery", "--every", "0.01", "--count", "3",
                        "--format", "csv"},
        "t,sonar,battery\\n(\\d+\\.\\d{3},\\d+,8\\.\\d\\d\\n){3}");
    onSim("watch json", {"watch", "analog2", "--count", "2", "--every=0.005", "--format", "json"},
        "(\\{\"t\": \\d+\\.\\d{3}, \"analog2\": \\d+, \"analog2_volts\": [\\d.]+\\}\\n){2}");
    row("help", {"--help"}, 0, "Usage: rovanta \\[OPTIONS\\] COMMAND.*Exit status.*");
    row("-h", {"-h"}, 0, "Usage: rovanta \\[OPTIONS\\] COMMAND.*Exit status.*");
    row("command help", {"drive", "--help"}, 0, "Usage: rovanta \\[OPTIONS\\] drive .*brake.*");
    row("help wins over a bad value", {"drive", "--speed", "900", "-h"}, 0,
        "Usage: rovanta \\[OPTIONS\\] drive .*");
    row("help on opening", {"--help"}, 0,
        ".*reads the battery once to\\s+check that the robot answers.*57600 baud.*"
        "rovanta-port-doctor.*IR emitters on\\. --no-check leaves out the read.*");
    row("help on signals", {"drive", "--help"}, 0,
        ".*Ctrl\\+C, SIGTERM or SIGHUP \\(exit status 130,\\s+143\\s+or\\s+129\\s+then\\).*");
    row("version", {"--version"}, 0, "rovanta \\d+\\.\\d+\\.\\d+\\n");
    row("-v", {"-v"}, 0, "rovanta \\d+\\.\\d+\\.\\d+\\n");

    row("duty too high", {"motors", "101", "0"}, 2, "",
        "rovanta: LEFT 101 is out of range -100\\.\\.100\\n");
    row("duty not a number", {"motors", "fast", "0"}, 2, "",
        "rovanta: LEFT must be a number in decimal such as 50, -12 or 50\\.5, not \"fast\"\\n");
    row("duty rounded out of range", {"motors", "100.6", "0"}, 2, "",
        "rovanta: LEFT 100\\.6 is out of range -100\\.\\.100\\n");
    row("direction mistyped", {"drive", "forwrad"}, 2, "",
        "rovanta: the direction must be forward\\|forward-right\\|.*\\|forward-left, "
        "not \"forwrad\"; did you mean forward\\?\\n");
    row("direction far off", {"drive", "up"}, 2, "",
        "rovanta: the direction must be forward\\|.*\\|forward-left, not \"up\"\\n");
    row("command mistyped", {"moters", "1", "1"}, 2, "",
        "rovanta: unknown command \"moters\"; \"rovanta --help\" lists them; did you mean "
        "motors\\?\\n");
    row("sensor mistyped", {"read", "sonr"}, 2, "",
        "rovanta: unknown sensor \"sonr\": .*; did you mean sonar\\?\\n");
    row("servo range", {"servo", "pan", "256"}, 2, "",
        "rovanta: POSITION 256 is out of range 0\\.\\.255\\n");
    row("servo name", {"servo", "wrist", "10"}, 2, "",
        "rovanta: the servo must be pan\\|tilt\\|lift\\|grip, not \"wrist\"\\n");
    row("buzzer range", {"buzzer", "20"}, 2, "",
        "rovanta: HZ 20 is out of range 31\\.\\.12000 \\(off or 0 stops the buzzer\\)\\n");
    row("lcd too long", {"lcd", "1", "seventeen letters"}, 2, "",
        "rovanta: \"LCD line\": text of 17 characters is longer than the display's 16\\n");
    row("analog channel", {"read", "analog", "6"}, 2, "",
        "rovanta: the analog channel 6 is out of range 0\\.\\.5\\n");
    row("unknown sensor", {"read", "smell"}, 2, "", "rovanta: unknown sensor \"smell\".*\\n");
    row("old sensor name", {"read", "buttons"}, 2, "", "rovanta: unknown sensor \"buttons\".*\\n");
    row("all among others", {"read", "sonar", "all"}, 2, "", "rovanta: all names every .*\\n");
    row("sensor twice", {"watch", "analog", "2", "analog2"}, 2, "",
        "rovanta: the sensor analog2 is named twice\\n");
    row("unknown command", {"fly"}, 2, "", "rovanta: unknown command \"fly\".*\\n");
    row("old command name", {"buzz", "440"}, 2, "", "rovanta: unknown command \"buzz\".*\\n");
    row("run after an option", {"--no-check", "run"}, 2, "",
        "rovanta: run comes first, .*\"rovanta run --help\"\\n");
    row("no command", {}, 2, "", "rovanta: no command given.*\\n");
    row("missing argument", {"motors", "10"}, 2, "",
        "rovanta: usage: rovanta motors LEFT RIGHT\\n");
    row("option of another command", {"read", "battery", "--speed", "3"}, 2, "",
        "rovanta: read: unknown option --speed; \"rovanta read --help\" lists its options\\n");
    row("command's option before it", {"--speed", "40", "drive", "forward"}, 2, "",
        "rovanta: unknown option --speed; \"rovanta --help\" lists them \\(a command's own "
        "go after its name\\)\\n");
    row("text that looks like an option", {"lcd", "1", "-menu-"}, 2, "",
        "rovanta: lcd: unknown option -menu-; .*\\n");
    row("flag given a value", {"--no-check=yes", "read", "battery"}, 2, "",
        "rovanta: --no-check takes no value\\n");
    row("value missing", {"read", "battery", "--timeout"}, 2, "",
        "rovanta: --timeout needs a value\\n");
    row("short option's value missing", {"read", "battery", "-p"}, 2, "",
        "rovanta: -p needs a value\\n");
    row("empty value", {"read", "battery", "--port="}, 2, "", "rovanta: --port needs a value\\n");
    row("csv outside watch", {"--format", "csv", "read", "battery"}, 2, "",
        "rovanta: --format must be text\\|json, not \"csv\"\\n");
    row("drive speed", {"drive", "forward", "--speed", "101"}, 2, "",
        "rovanta: --speed 101 is out of range 0\\.\\.100\\n");

    // Numbers are decimal digits, a minus sign, and a point for seconds; nothing else.
    const QString whole = "rovanta: %1 must be a whole number in decimal digits, not \"%2\"\\n";
    const QString time = "rovanta: %1 must be a number of seconds such as 2 or 0\\.5, not "
                         "\"%2\"\\n";
    const QString real = "rovanta: %1 must be a number in decimal such as 50, -12 or 50\\.5, "
                         "not \"%2\"\\n";
    const auto refused = [&row](const char *name, QStringList args, QString err) {
        row(name, args, 2, "", err);
    };
    refused("hexadecimal", {"drive", "left", "--speed", "0x10"}, real.arg("--speed", "0x10"));
    refused("space before", {"watch", "sonar", "--count", " 5"}, whole.arg("--count", " 5"));
    refused("space after", {"watch", "sonar", "--count=5 "}, whole.arg("--count", "5 "));
    refused("plus sign", {"motors", "+5", "0"}, real.arg("LEFT", "\\+5"));
    refused("exponent", {"buzzer", "1e3"}, real.arg("HZ", "1e3"));
    refused("a point alone", {"servo", "pan", "5."}, real.arg("POSITION", "5\\."));
    refused("decimals in a count", {"watch", "sonar", "--count", "5.0"},
            whole.arg("--count", "5\\.0"));
    refused("empty", {"watch", "sonar", "--count="}, whole.arg("--count", ""));
    refused("beyond int", {"motors", "99999999999999999999", "0"},
            "rovanta: LEFT 99999999999999999999 is out of range -100\\.\\.100\\n");
    refused("seconds in hex", {"drive", "left", "--for", "0x10"}, time.arg("--for", "0x10"));
    refused("seconds nan", {"watch", "sonar", "--every", "nan"}, time.arg("--every", "nan"));
    refused("seconds inf", {"drive", "left", "--for", "inf"}, time.arg("--for", "inf"));
    refused("seconds negative", {"drive", "left", "--for", "-1"}, time.arg("--for", "-1"));
    refused("seconds exponent", {"--timeout", "1e-1", "read", "sonar"},
            time.arg("--timeout", "1e-1"));
    refused("seconds with a comma", {"--timeout", "0,5", "read", "sonar"},
            time.arg("--timeout", "0,5"));
    refused("seconds zero", {"watch", "sonar", "--every", "0"},
            "rovanta: --every 0 is out of range 0\\.001\\.\\.3600 seconds\\n");
    refused("run's time with an exponent", {"run", "--for", "1e3", "--", "true"},
            "rovanta run: --for 1e3: must be a time of more than 0, in decimal\\n");
    refused("run's seed with a plus sign", {"run", "--seed", "+1", "--", "true"},
            "rovanta run: --seed \\+1: must be a whole number, 0 or more, in decimal\\n");
    refused("grade's wall limit in hex", {"grade", "line-lap", "x", "--wall-limit=0x10"},
            "rovanta grade: --wall-limit 0x10: must be a time of more than 0 and up to "
            "86400 s, in decimal\\n");
    refused("seconds too long", {"drive", "left", "--for", "3600.5"},
            "rovanta: --for 3600\\.5 is out of range 0\\.\\.3600 seconds\\n");

    // run and grade read their options through the same table and scan.
    refused("run's unknown option", {"run", "--fast", "--", "true"},
            "rovanta run: unknown option --fast; \"rovanta run --help\" lists them\\n");
    refused("run's option mistyped", {"run", "--sed", "1", "true"},
            "rovanta run: unknown option --sed; \"rovanta run --help\" lists them; did you "
            "mean --seed\\?\\n");
    refused("a command's option mistyped", {"drive", "forward", "--sped", "3"},
            "rovanta: drive: unknown option --sped; \"rovanta drive --help\" lists its "
            "options; did you mean --speed\\?\\n");
    refused("run's flag given a value", {"run", "--split=1", "true"},
            "rovanta run: --split takes no value\\n");
    refused("run's value missing", {"run", "--world"}, "rovanta run: --world needs a value\\n");
    refused("-- is no value", {"run", "--picture", "--", "true"},
            "rovanta run: --picture needs a value\\n");
    refused("grade's unknown option", {"grade", "line-lap", "x", "--bogus"},
            "rovanta grade: unknown option --bogus; \"rovanta grade --help\" lists them\\n");
    refused("grade's flag given a value", {"grade", "line-lap", "x", "--unsandboxed=1"},
            "rovanta grade: --unsandboxed takes no value\\n");
    refused("grade's value missing", {"grade", "line-lap", "x", "--out"},
            "rovanta grade: --out needs a value\\n");
    refused("grade's words after --", {"grade", "--", "line-lap", "--out", "x"},
            "rovanta grade: --out DIR is needed\\n");
    // The same option of run and grade, refused in the same words.
    for (const char *command : {"run", "grade"}) {
        refused(command, {command, "--hang-limit", "0", "line-lap", "x"},
                QStringLiteral("rovanta %1: --hang-limit 0: must be a time of more than 0, in "
                               "decimal\\n")
                    .arg(command));
    }
    row("run's help after an option", {"run", "--for", "5", "--help"}, 0,
        "usage: rovanta run .*Exit status.*");
    row("grade's help", {"grade", "line-lap", "-h"}, 0, "usage: rovanta grade .*Exit status.*");

    row("no port to choose", {"read", "battery"}, 3, "",
        "rovanta: no port given \\(ROVANTA_PORT is not set\\) and .*; ports: .*\\n", false);
    row("no such port", {"--port", "/dev/no-such-robot", "read", "battery"}, 3, "",
        "rovanta: cannot open /dev/no-such-robot at 57600 baud: .*\\n");
    row("no reply", {"-p", "{silent}", "--no-check", "--timeout", "0.05", "read", "sonar"}, 1,
        "", "rovanta: no reply to \"read sonar\" within 0\\.05 s on {silent} at 57600 baud\\n",
        false);
    row("no answer on opening", {"--port", "{silent}", "--timeout", "0.05", "led", "on"}, 3, "",
        "rovanta: .*{silent}.*57600.*rovanta-port-doctor.*\\n", false);
}

void TestRovantaCommand::runs()
{
    QFETCH(QStringList, args);
    QFETCH(bool, portVariable);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QByteArray, simSays);

    const auto filled = [&](QString text) {
        return text.replace("{sim}", m_simPort).replace("{silent}", m_silent.path());
    };
    for (QString &arg : args)
        arg = filled(arg);
    const int before = m_sim->outputSoFar().size();
    QProcess rovanta;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ROVANTA_PORT", portVariable ? m_simPort : QString());
    rovanta.setProcessEnvironment(environment);
    rovanta.start(rovantaProgram(), args);
    QVERIFY(rovanta.waitForFinished(WaitMs));
    const QString stdoutText = QString::fromUtf8(rovanta.readAllStandardOutput());
    const QString stderrText = QString::fromUtf8(rovanta.readAllStandardError());
    const auto matches = [](const QString &pattern, const QString &text) {
        const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern),
                                            QRegularExpression::DotMatchesEverythingOption);
        return expression.match(text).hasMatch();
    };
    QVERIFY2(matches(out, stdoutText), qPrintable("stdout: " + stdoutText));
    QVERIFY2(matches(filled(err), stderrText), qPrintable("stderr: " + stderrText));
    QCOMPARE(rovanta.exitCode(), status);
    if (!simSays.isEmpty()) {
        const QByteArray output = m_sim->waitForOutput(simSays, before);
        QVERIFY2(output.indexOf(simSays, before) >= 0,
                 output.mid(before).right(300).constData());
    }
}

void TestRovantaCommand::driveSendsThePadsSpeedsAndBrakes()
{
    QProcess rovanta;
    rovanta.start(rovantaProgram(), GenerousTimeout + QStringList{"--port", m_simPort, "drive",
                                   "back-left", "--speed", "30", "--for", "0.2"});
    QVERIFY(rovanta.waitForFinished(WaitMs));
    QCOMPARE(rovanta.exitCode(), 0);
    const QByteArray output = m_sim->waitForOutput("| motor duty left -15 right -30");
    const int duty = output.lastIndexOf("| motor duty left -15 right -30");
    QVERIFY2(duty >= 0, output.right(300).constData());
    QVERIFY(m_sim->waitForOutput("| brake", duty).indexOf("| brake", duty) > duty);
}

// Values as the robot sent them: whole numbers as integers, the battery with at least
// two decimals, however long the number; a reply the library refuses is an error
// quoting its bytes. The robot here answers every read with the row's reply.
void TestRovantaCommand::printsValuesExactly_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // regular expressions, matched in full
    QTest::addColumn<QString>("err");

    QTest::newRow("battery 8.2") << QByteArray("BV8.2") << QStringList{"read", "battery"} << 0
                                 << "battery: 8\\.20 V\\n" << "";
    QTest::newRow("battery 12.345") << QByteArray("BV12.345") << QStringList{"read", "battery"}
                                    << 0 << "battery: 12\\.345 V\\n" << "";
    QTest::newRow("battery json") << QByteArray("BV7.5")
                                  << QStringList{"--format", "json", "read", "battery"} << 0
                                  << "\\{\"battery\": 7\\.50\\}\\n" << "";
    QTest::newRow("sonar") << QByteArray("SN142") << QStringList{"read", "sonar"} << 0
                           << "sonar: 142 cm\\n" << "";
    QTest::newRow("battery of nine decimals")
        << QByteArray("BV8.123456789") << QStringList{"read", "battery"} << 0
        << "battery: 8\\.123456789 V\\n" << "";
    QTest::newRow("sonar of nine digits") << QByteArray("SN999999999")
                                          << QStringList{"read", "sonar"} << 0
                                          << "sonar: 999999999 cm\\n" << "";
    QTest::newRow("compass") << QByteArray("CP359,-12,7") << QStringList{"read", "compass"} << 0
                             << "bearing: 359 deg\\nroll: -12 deg\\npitch: 7 deg\\n" << "";
    QTest::newRow("sonar with exponent") << QByteArray("SN1e80") << QStringList{"read", "sonar"}
                                         << 1 << "" << "rovanta: .*SN1e80.*\\n";
}

void TestRovantaCommand::printsValuesExactly()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    PtyResponder robot;
    SKIP_WITHOUT_PTY(robot.isValid());
    robot.answer(reply + "\r\n");
    QProcess rovanta;
    rovanta.start(rovantaProgram(),
                  QStringList{"--port", robot.path(), "--no-check"} + GenerousTimeout + args);
    QVERIFY(rovanta.waitForFinished(WaitMs));
    const QString stdoutText = QString::fromUtf8(rovanta.readAllStandardOutput());
    const QString stderrText = QString::fromUtf8(rovanta.readAllStandardError());
    const auto matches = [](const QString &pattern, const QString &text) {
        const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
        return expression.match(text).hasMatch();
    };
    QVERIFY2(matches(out, stdoutText), qPrintable("stdout: " + stdoutText));
    QVERIFY2(matches(err, stderrText), qPrintable("stderr: " + stderrText));
    QCOMPARE(rovanta.exitCode(), status);
}

void TestRovantaCommand::driveBrakesOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status");
    QTest::newRow("Ctrl+C") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    QTest::newRow("SIGHUP, terminal closed") << int(SIGHUP) << 129;
}

void TestRovantaCommand::driveBrakesOnSignal()
{
    QFETCH(int, signal);
    QFETCH(int, status);

    QProcess rovanta;
    const int before = m_sim->outputSoFar().size();
    rovanta.start(rovantaProgram(), GenerousTimeout + QStringList{"--port", m_simPort, "drive",
                                   "right", "--for", "60"});
    const int duty = m_sim->waitForOutput("| motor duty left 50 right -50", before)
                         .indexOf("| motor duty left 50 right -50", before);
    QVERIFY(duty >= 0);
    ::kill(pid_t(rovanta.processId()), signal);
    // Ended by the signal (its status and message), well before the drive's minute.
    QVERIFY(rovanta.waitForFinished(WaitMs));
    QCOMPARE(rovanta.exitStatus(), QProcess::NormalExit);
    QCOMPARE(rovanta.exitCode(), status);
    QCOMPARE(rovanta.readAllStandardError(),
             QByteArray("rovanta: drive: interrupted, the robot is braked\n"));
    QVERIFY(m_sim->waitForOutput("| brake", duty).indexOf("| brake", duty) > duty);
}

// A read on a robot that never answers: it ends at its timeout, or at once on a signal
// however long the timeout, and since nothing was driven no brake is sent.
void TestRovantaCommand::silentRobotEndsCallWithoutBrake_data()
{
    QTest::addColumn<int>("signal"); // 0: none, the call times out
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");
    QTest::newRow("timeout") << 0 << 1 << "rovanta: no reply to \"read sonar\" .*\n";
    QTest::newRow("Ctrl+C") << int(SIGINT) << 130 << "rovanta: interrupted\n";
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143 << "rovanta: interrupted\n";
    QTest::newRow("SIGHUP") << int(SIGHUP) << 129 << "rovanta: interrupted\n";
}

void TestRovantaCommand::silentRobotEndsCallWithoutBrake()
{
    QFETCH(int, signal);
    QFETCH(int, status);
    QFETCH(QString, err);

    PtyResponder robot; // answers nothing
    SKIP_WITHOUT_PTY(robot.isValid());
    // With a signal the timeout is an hour, far beyond the wait for the program's end:
    // only the signal can end it in time.
    const QString timeout = signal ? "3600" : "0.1";
    QProcess rovanta;
    rovanta.start(rovantaProgram(), {"--port", robot.path(), "--no-check", "--timeout", timeout,
                                   "read", "sonar"});
    // The IR frame of opening, then the read frame: the call now waits.
    QCOMPARE(robot.waitForBytes(2 * 19).size(), 2 * 19);
    if (signal)
        ::kill(pid_t(rovanta.processId()), signal);
    QVERIFY(rovanta.waitForFinished(WaitMs));
    const QString stderrText = QString::fromUtf8(rovanta.readAllStandardError());
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(err)).match(stderrText)
                 .hasMatch(),
             qPrintable(stderrText));
    QCOMPARE(rovanta.exitCode(), status);
    QCOMPARE(robot.receivedBeforeMark().mid(2 * 19).toHex(' '), QByteArray()); // no brake
}

// A pulled cable ends a drive of a minute as soon as a watch, with the same message.
// robot-sim is stopped once the command runs, which closes its side of the line.
void TestRovantaCommand::lostLinkIsReported_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("running"); // a line robot-sim logs once the command runs
    QTest::newRow("watch") << QStringList{"watch", "battery", "--every", "0.1"}
                           << QByteArray("| read battery");
    QTest::newRow("drive") << QStringList{"drive", "forward", "--for", "60"}
                           << QByteArray("| motor duty");
}

void TestRovantaCommand::lostLinkIsReported()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, running);

    RobotSimProcess sim(robotSimProgram());
    const QString port = sim.start({"--seed", "5"});
    QVERIFY2(!port.isEmpty(), sim.outputSoFar().constData());
    const auto simSays = [&](const QByteArray &text, int from) {
        return sim.waitForOutput(text, from).indexOf(text, from);
    };

    QProcess rovanta;
    rovanta.start(rovantaProgram(), GenerousTimeout + QStringList{"--port", port} + args);
    const int opened = simSays("| IR on", 0);
    QVERIFY2(opened >= 0, sim.outputSoFar().constData());
    QVERIFY2(simSays(running, opened) >= 0, sim.outputSoFar().constData());
    sim.process().terminate();
    QVERIFY(sim.process().waitForFinished(WaitMs));
    // Ended by the lost link (its status and message), well before the drive's minute.
    QVERIFY(rovanta.waitForFinished(WaitMs));
    QCOMPARE(rovanta.exitCode(), 1);
    const QString stderrText = QString::fromUtf8(rovanta.readAllStandardError());
    const QRegularExpression lost(QRegularExpression::anchoredPattern(
        "rovanta: link lost during \"read battery\" on " + QRegularExpression::escape(port)
        + " at 57600 baud: .*\\n"));
    QVERIFY2(lost.match(stderrText).hasMatch(), qPrintable(stderrText));
}

// Each command's "local COMMAND_options" and "local COMMAND_values" (those that take a
// value) in the completion, against the table.
void TestRovantaCommand::completionListsTheTable()
{
    const QString completion = fileText("ROVANTA_TEST_COMPLETION");
    QVERIFY(!completion.isEmpty());
    std::map<QString, QStringList> lists;
    const QRegularExpression list("local (\\w+)_(options|values)=\"([^\"]*)\"");
    for (auto match = list.globalMatch(completion); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        QStringList words = found.captured(3).split(QRegularExpression("\\s+"),
                                                     Qt::SkipEmptyParts);
        words.removeAll(QStringLiteral("\\")); // a line continued
        lists[found.captured(1) + '_' + found.captured(2)] = sortedNames(words);
    }
    for (const RovantaCli::CommandOptionList &command : RovantaCli::optionTable()) {
        const QString name =
            command.command.empty() ? "global" : QString::fromStdString(command.command);
        for (const bool values : {false, true}) {
            const QString key = name + (values ? "_values" : "_options");
            const QStringList own = tableNames(command.command, values);
            QVERIFY2(lists[key] == own, qPrintable(key + ": the completion has "
                                                   + lists[key].join(' ') + "; the table "
                                                   + own.join(' ')));
        }
    }
    QCOMPARE(lists.size(), 2 * RovantaCli::optionTable().size()); // and no other command's
}

// The tags of the lists (the line after each .TP) in each section: OPTIONS has the
// global options, the items of drive and watch in COMMANDS their own (and --format), the
// sections on run, grade and web theirs. --help of run, grade and web is the global one's
// ("of the program or of the command it follows").
void TestRovantaCommand::manPageListsTheTable()
{
    const QStringList lines = fileText("ROVANTA_TEST_MAN_PAGE").split('\n');
    QVERIFY(!lines.isEmpty());
    std::map<QString, QStringList> tags; // by section
    QString section;
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].startsWith(".SH "))
            section = lines[i].mid(4).remove('"');
        else if (lines[i] == ".TP")
            tags[section] << lines[i + 1];
    }
    const QStringList globals = tableNames("");
    QCOMPARE(optionsIn(tags["OPTIONS"].join('\n')), globals);
    const std::map<std::string, QString> sections = {
        {"run", "RUN A PROGRAM AGAINST THE SIMULATED ROBOT"}, {"grade", "GRADE A CLASS"},
        {"replay", "REPLAY A RECORD IN THE SIMULATOR"},
        {"web", "SERVE THE BROWSER EDITION"}};
    for (const RovantaCli::CommandOptionList &command : RovantaCli::optionTable()) {
        if (command.command.empty())
            continue;
        const QString name = QString::fromStdString(command.command);
        QStringList listed;
        if (sections.count(command.command)) {
            listed = optionsIn(tags[sections.at(command.command)].join('\n'));
        } else {
            const QRegularExpression item("^\\.B\\w* \"?" + name + "\\b");
            const QStringList items = tags["COMMANDS"].filter(item);
            QCOMPARE(items.size(), 1);
            for (const QString &option : optionsIn(items.first())) {
                if (!globals.contains(option))
                    listed << option;
            }
        }
        QStringList own = tableNames(command.command);
        if (sections.count(command.command)) {
            own.removeAll("--help");
            own.removeAll("-h");
        }
        QVERIFY2(listed == own, qPrintable(name + ": the page lists " + listed.join(' ')
                                           + "; the table has " + own.join(' ')));
    }
}

QTEST_GUILESS_MAIN(TestRovantaCommand)
#include "tst_rovanta_command.moc"
