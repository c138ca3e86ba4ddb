// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the run record's rows. Numbers are written through QByteArray::number, which
// always uses a point for decimals whatever the locale.
#include "runrecord.h"

#include "recordformat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>

#include <cerrno>
#include <cstring>

namespace RobotSim {

namespace {


QByteArray fixed(double value, int decimals)
{
    QByteArray text = QByteArray::number(value, 'f', decimals);
    // -0.000 reads as a sign where there is none.
    if (text.startsWith('-') && text.count('0') == text.size() - 2)
        text.remove(0, 1);
    return text;
}

} // namespace

QByteArray csvField(const QString &text)
{
    return QByteArray::fromStdString(RecordFormat::csvField(text.toUtf8().toStdString()));
}

RunRecord::~RunRecord()
{
    close();
}

bool RunRecord::open(const QString &path, QString &error)
{
    close();
    m_file = std::fopen(QFile::encodeName(path).constData(), "w");
    if (!m_file) {
        error = QStringLiteral("cannot write the record %1: %2")
                    .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (m_buffered)
        std::setvbuf(m_file, nullptr, _IOFBF, 64 * 1024);
    m_headerWritten = false;
    m_failed = false;
    m_failure.clear();
    m_path = path;
    return true;
}

void RunRecord::close()
{
    if (m_file && std::fclose(m_file) != 0 && !m_failed)
        fail(errno);
    m_file = nullptr;
}

void RunRecord::fail(int error)
{
    m_failed = true;
    m_failure = QString::fromLocal8Bit(std::strerror(error));
}

void RunRecord::setBuffered(bool buffered)
{
    m_buffered = buffered;
    if (m_file && buffered)
        std::setvbuf(m_file, nullptr, _IOFBF, 64 * 1024);
}

void RunRecord::flush()
{
    if (m_file && !m_failed && std::fflush(m_file) != 0)
        fail(errno);
}

void RunRecord::write(const QByteArray &bytes)
{
    if (m_failed)
        return;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_file) != size_t(bytes.size()))
        fail(errno);
    else if (!m_buffered)
        flush();
}

void RunRecord::writeHeader()
{
    m_headerWritten = true;
    // QJsonObject sorts its keys; the documented order is kept by hand.
    const auto item = [](const char *key, const QJsonValue &value) {
        QJsonObject object{{QLatin1String(key), value}};
        const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
        return text.mid(1, text.size() - 2);
    };
    QByteArrayList items{item("format", QStringLiteral("rovanta-record")),
                         item("version", 1), item("source", m_header.source)};
    if (m_header.source != QLatin1String("robot")) {
        // Written by hand: a JSON number through a double would round a large seed.
        items << item("world", m_header.world)
              << "\"seed\":" + QByteArray::number(m_header.seed)
              << item("sample_step_s", m_header.sampleStepS);
    }
    items << item("port", m_header.port) << item("baud", m_header.baud);
    if (!m_header.commands)
        items << item("commands", false);
    write("# {" + items.join(',') + "}\n" + RecordFormat::ColumnNames + '\n');
}

void RunRecord::writeRow(qint64 timeNs, const char *event, const QByteArray &middle,
                         const QString &name, const QString &value)
{
    if (!m_file || m_failed)
        return;
    if (!m_headerWritten)
        writeHeader();
    QByteArray row = fixed(timeNs / 1e9, 6);
    row += ',';
    row += event;
    row += ',';
    row += middle;
    row += ',';
    row += csvField(name);
    row += ',';
    row += csvField(value);
    row += '\n';
    write(row);
}

void RunRecord::sample(qint64 timeNs, const Robot &robot)
{
    if (!m_file || m_failed)
        return;
    const World &world = robot.world();
    const Pose pose = world.pose();
    const int obstacles = world.obstacleBits(robot.actuators().ir);
    const Compass compass = world.compass();
    QByteArrayList cells{fixed(pose.x, 3),
                         fixed(pose.y, 3),
                         fixed(pose.bearing, 3),
                         fixed(world.speed(), 3),
                         QByteArray::number(world.leftDuty()),
                         QByteArray::number(world.rightDuty()),
                         world.touchesWall() ? "1" : "0",
                         world.centreOverLine() ? "1" : "0",
                         fixed(world.batteryVolts(), 2),
                         (obstacles & 1) ? "1" : "0",
                         (obstacles & 2) ? "1" : "0",
                         QByteArray::number(robot.heldButton()),
                         QByteArray::number(compass.bearing),
                         QByteArray::number(compass.roll),
                         QByteArray::number(compass.pitch),
                         QByteArray::number(world.sonarDistance())};
    for (int reading : world.lineSensors())
        cells << QByteArray::number(reading);
    for (int channel = 0; channel < AnalogChannelCount; ++channel)
        cells << QByteArray::number(world.analogInput(channel));
    writeRow(timeNs, "sample", cells.join(','), QString(), QString());
}

void RunRecord::event(qint64 timeNs, const char *event, const QString &name,
                      const QString &value)
{
    writeRow(timeNs, event, QByteArray(RecordFormat::SampleColumns - 1, ','), name, value);
}

void RunRecord::served(qint64 time, const LogEntry &entry)
{
    if (!m_header.commands)
        return;
    const QString name = entry.skipped ? QStringLiteral("not a frame") : entry.meaning;
    event(time, "command", name, QString::fromLatin1(entry.received.toHex(' ').toUpper()));
}

void RunRecord::replied(qint64 time, const LogEntry &entry)
{
    if (!m_header.commands)
        return;
    const QString name = entry.lost ? entry.meaning + QStringLiteral(" (lost)") : entry.meaning;
    event(time, "reply", name, visibleText(entry.reply));
}

} // namespace RobotSim
