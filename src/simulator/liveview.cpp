// SPDX-License-Identifier: GPL-3.0-or-later
// Text of the plain log lines and of the live view screen.
#include "liveview.h"

#include "simulator.h"
#include "wire.h"

#include <cmath>

namespace RobotSim {

namespace {

QString servoText(int position)
{
    return position < 0 ? QStringLiteral("-") : QString::number(position);
}

QString onOff(bool on)
{
    return on ? QStringLiteral("on ") : QStringLiteral("off");
}

QString padded(const QString &text, int width)
{
    return text.leftJustified(width, QLatin1Char(' '));
}

QString lineSensorBar(const std::array<int, LineSensorCount> &readings)
{
    QString bar;
    for (int reading : readings)
        bar += reading >= 500 ? QLatin1Char('#') : QLatin1Char('.');
    return bar;
}

QString buttonsText(int held)
{
    QString text;
    for (int button = 1; button <= 3; ++button)
        text += QStringLiteral("%1[%2] ").arg(button).arg(held == button ? 'X' : ' ');
    return text.trimmed();
}

QString obstaclesText(int bits)
{
    return QStringLiteral("left %1 right %2")
        .arg(bits & 1 ? QStringLiteral("YES") : QStringLiteral("-"))
        .arg(bits & 2 ? QStringLiteral("YES") : QStringLiteral("-"));
}

QString replyText(const LogEntry &entry)
{
    if (entry.reply.isEmpty())
        return QString();
    if (entry.lost)
        return QStringLiteral("lost ") + visibleText(entry.reply);
    QStringList faults;
    if (entry.damaged > 0) {
        faults << QStringLiteral("noise in %1 byte%2")
                      .arg(entry.damaged)
                      .arg(entry.damaged == 1 ? QString() : QStringLiteral("s"));
    }
    if (entry.splitAt > 0) {
        faults << QStringLiteral("split %1+%2")
                      .arg(entry.splitAt)
                      .arg(entry.reply.size() - entry.splitAt);
    }
    QString text = QStringLiteral("tx ") + visibleText(entry.reply);
    if (!faults.isEmpty())
        text += QStringLiteral(" (%1)").arg(faults.join(QStringLiteral(", ")));
    return text;
}

QString faultsText(const Simulator &simulator)
{
    const SimulatorSettings &settings = simulator.settings();
    const FaultCounts counts = simulator.faultCounts();
    QStringList asked;
    QStringList seen;
    if (settings.faults.drop > 0) {
        asked << QStringLiteral("drop %1").arg(settings.faults.drop);
        seen << QStringLiteral("%1 lost").arg(counts.lost);
    }
    if (settings.faults.noise > 0) {
        asked << QStringLiteral("noise %1").arg(settings.faults.noise);
        seen << QStringLiteral("%1 damaged").arg(counts.damaged);
    }
    if (settings.faults.split) {
        asked << QStringLiteral("split");
        seen << QStringLiteral("%1 split").arg(counts.split);
    }
    if (settings.unplugAfterNs >= 0) {
        const double left = (settings.unplugAfterNs - simulator.time()) / 1e9;
        asked << QStringLiteral("unplug in %1 s").arg(std::max(0.0, left), 0, 'f', 1);
    }
    if (asked.isEmpty())
        return QStringLiteral("faults   none");
    QString text = QStringLiteral("faults   ") + asked.join(QStringLiteral(", "));
    if (!seen.isEmpty()) {
        text += QStringLiteral(": %1 of %2 replies")
                    .arg(seen.join(QStringLiteral(", ")))
                    .arg(counts.replies);
    }
    return text;
}

QString wireText(const Simulator &simulator, const ViewSettings &settings)
{
    const SimulatorSettings &sim = simulator.settings();
    if (!sim.wireTiming) {
        return QStringLiteral("wire     timing off: frames served at once, at any speed");
    }
    QString text = QStringLiteral("wire     %1  reply delay %2 ms")
                       .arg(lineSpeedText(simulator.lineSpeed(), sim.firmwareBaud))
                       .arg(sim.replyDelayNs / 1e6);
    if (settings.timeScale != 1)
        text += QStringLiteral("  time x%1").arg(settings.timeScale);
    return text;
}

} // namespace

QString poseLine(const World &world)
{
    const Pose pose = world.pose();
    // Rounded first, so that 359.96 shows as 0.0 and not as 360.0.
    const double bearing = std::fmod(std::round(pose.bearing * 10) / 10, 360.0);
    return QStringLiteral("pose t=%1 x=%2 y=%3 bearing=%4 left=%5 right=%6 wall=%7 line=%8")
        .arg(world.elapsed(), 0, 'f', 3)
        .arg(pose.x, 0, 'f', 1)
        .arg(pose.y, 0, 'f', 1)
        .arg(bearing, 0, 'f', 1)
        .arg(world.leftDuty())
        .arg(world.rightDuty())
        .arg(world.touchesWall() ? 1 : 0)
        .arg(world.centreOverLine() ? 1 : 0);
}

QString hexBytes(const QByteArray &bytes, int limit)
{
    int shown = bytes.size();
    while (shown > 0 && bytes.at(shown - 1) == '\0')
        --shown;
    const bool zeroFill = bytes.size() - shown >= 2;
    if (!zeroFill)
        shown = bytes.size();
    const bool cut = shown > limit;
    QStringList pairs;
    for (int i = 0; i < qMin(shown, limit); ++i)
        pairs << QStringLiteral("%1").arg(uchar(bytes.at(i)), 2, 16, QLatin1Char('0')).toUpper();
    if (zeroFill && !cut)
        pairs << QStringLiteral("00..");
    else if (cut)
        pairs << QStringLiteral("..");
    return pairs.join(QLatin1Char(' '));
}

QString visibleText(const QByteArray &bytes)
{
    QString text;
    for (char c : bytes) {
        const auto byte = uchar(c);
        if (byte == '\r')
            text += QStringLiteral("\\r");
        else if (byte == '\n')
            text += QStringLiteral("\\n");
        else if (byte == '\\')
            text += QStringLiteral("\\\\");
        else if (byte >= 0x20 && byte <= 0x7E)
            text += QLatin1Char(c);
        else
            text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return text;
}

QString plainLine(const LogEntry &entry)
{
    if (!entry.note.isEmpty())
        return entry.note;
    if (entry.skipped) {
        return QStringLiteral("skip %1 | not a frame (%2 bytes)")
            .arg(hexBytes(entry.received, 16))
            .arg(entry.received.size());
    }
    const QString reply = entry.reply.isEmpty() ? QStringLiteral("no reply") : replyText(entry);
    return QStringLiteral("rx %1 | %2 | %3").arg(hexBytes(entry.received), entry.meaning, reply);
}

QStringList liveView(const Simulator &simulator, const ViewSettings &settings)
{
    const Robot &robot = simulator.robot();
    const QList<LogEntry> &recent = simulator.recent();
    const Actuators &act = robot.actuators();
    const World &world = robot.world();
    const Pose pose = world.pose();
    const Compass compass = world.compass();

    QStringList lines;
    QString header = QStringLiteral("robot-sim  port %1").arg(settings.port);
    if (!settings.link.isEmpty())
        header += QStringLiteral(" (link %1)").arg(settings.link);
    lines << header;
    lines << QStringLiteral("world %1  seed %2  line end %3  keys 1 2 3 hold/release a "
                            "button, 0 releases, q quits")
                 .arg(world.map().name)
                 .arg(settings.seed)
                 .arg(lineEndName(simulator.settings().lineEnd));
    lines << wireText(simulator, settings);
    lines << faultsText(simulator);
    lines << QString();

    const QString buzzer = act.buzzerHz == 0 && act.buzzerStart < 0
                               ? QStringLiteral("-")
                               : QStringLiteral("%1 Hz %2").arg(act.buzzerHz).arg(
                                     robot.buzzerSounding() ? QStringLiteral("(sounding)")
                                                            : QStringLiteral("(quiet)"));
    const QString brake = act.braked
                              ? QStringLiteral("ON %1/%2").arg(act.brakeLeft).arg(act.brakeRight)
                              : QStringLiteral("off");
    lines << QStringLiteral("  LCD               LED %1  IR %2  buzzer %3")
                 .arg(onOff(act.led), onOff(act.ir), buzzer);
    lines << QStringLiteral(" +----------------+ motors  left %1  right %2  brake %3")
                 .arg(act.leftDuty, 4)
                 .arg(act.rightDuty, 4)
                 .arg(brake);
    lines << QStringLiteral(" |%1| servos  pan %2  tilt %3  lift %4  grip %5")
                 .arg(lcdCells(act.lcd[0]))
                 .arg(servoText(act.servos[PanServo]), servoText(act.servos[TiltServo]),
                      servoText(act.servos[LiftServo]), servoText(act.servos[GripServo]));
    lines << QStringLiteral(" |%1| buttons %2")
                 .arg(lcdCells(act.lcd[1]), buttonsText(robot.heldButton()));
    lines << QStringLiteral(" +----------------+");
    lines << QString();
    lines << QStringLiteral("robot    x %1 cm  y %2 cm  bearing %3  speed %4 cm/s%5")
                 .arg(pose.x, 0, 'f', 1)
                 .arg(pose.y, 0, 'f', 1)
                 .arg(pose.bearing, 0, 'f', 1)
                 .arg(world.speed(), 0, 'f', 1)
                 .arg(world.bumped() ? QStringLiteral("  against a wall") : QString());
    lines << QStringLiteral("sensors  battery %1 V  compass %2,%3,%4  sonar %5 cm")
                 .arg(world.batteryVolts(), 0, 'f', 2)
                 .arg(compass.bearing)
                 .arg(compass.roll)
                 .arg(compass.pitch)
                 .arg(world.sonarDistance());
    lines << QStringLiteral("         obstacles %1  line %2  time %3 s")
                 .arg(obstaclesText(world.obstacleBits(act.ir)))
                 .arg(lineSensorBar(world.lineSensors()))
                 .arg(world.elapsed(), 0, 'f', 1);
    lines << poseLine(world);
    lines << QString();
    // Meaning and reply first, so that a narrow terminal cuts only the end of the bytes.
    lines << QStringLiteral("last frames, newest last");
    lines << QStringLiteral(" %1 %2 %3")
                 .arg(padded(QStringLiteral("meaning"), 32), padded(QStringLiteral("reply"), 14),
                      QStringLiteral("bytes received"));
    for (const LogEntry &entry : recent) {
        if (!entry.note.isEmpty()) {
            lines << QStringLiteral(" ") + entry.note;
            continue;
        }
        const QString meaning = entry.skipped ? QStringLiteral("(not a frame, skipped)")
                                              : entry.meaning;
        QString reply = entry.reply.isEmpty() ? QStringLiteral("-") : visibleText(entry.reply);
        if (entry.lost)
            reply = QStringLiteral("(lost)");
        else if (entry.damaged > 0 || entry.splitAt > 0)
            reply += entry.damaged > 0 ? QStringLiteral(" (noise)") : QStringLiteral(" (split)");
        lines << QStringLiteral(" %1 %2 %3")
                     .arg(padded(meaning, 32), padded(reply, 14), hexBytes(entry.received));
    }
    return lines;
}

} // namespace RobotSim
