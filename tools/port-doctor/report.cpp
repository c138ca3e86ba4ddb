// SPDX-License-Identifier: GPL-3.0-or-later
// The port doctor's printed report, built from facts alone so that the same text can
// be checked without any serial hardware.
#include "report.h"

#include <sys/stat.h>

#include <algorithm>

namespace PortDoctor {

namespace {

// Leaves 15 characters for a label after its two leading spaces. The longest one here, "serial
// number", takes 13; a label over 15 would not be cut but would push its value out of line.
const int valueColumn = 17;
// Counts the indent too, so a field's value has 92 - 17 = 75 characters on each line.
const int lineWidth = 92;

// Fills lines greedily, word by word. The first line comes back without an indent because the
// caller has already written what stands before it; runs of spaces shrink to one.
QString wrapped(const QString &text, int indent)
{
    QStringList lines;
    QString line;
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        // The 1 is the space before the word. At indent 17, a line of 70 takes a word of 4 (17 +
        // 70 + 1 + 4 = 92) but not one of 5. The isEmpty() test lets a word wider than the line
        // stand alone, whole, without an empty line before it.
        if (!line.isEmpty() && indent + line.size() + 1 + word.size() > lineWidth) {
            lines << line;
            line.clear();
        }
        if (!line.isEmpty())
            line += QLatin1Char(' ');
        line += word;
    }
    lines << line;
    return lines.join(QLatin1Char('\n') + QString(indent, QLatin1Char(' ')));
}

// One labelled field; lines that start with two spaces are commands and are never
// wrapped, so that they can be copied whole.
QString field(const QString &label, const QStringList &lines)
{
    QString out;
    for (int i = 0; i < lines.size(); ++i) {
        // The label stands on the first line only and the rest are padded to the same column. An
        // empty list gives no text at all, not even the label.
        out += i == 0 ? (QStringLiteral("  ") + label).leftJustified(valueColumn)
                      : QString(valueColumn, QLatin1Char(' '));
        // Wrapping would also drop the two leading spaces that mark a command, since wrapped()
        // splits at spaces.
        const bool command = lines.at(i).startsWith(QLatin1String("  "));
        out += (command ? lines.at(i) : wrapped(lines.at(i), valueColumn)) + QLatin1Char('\n');
    }
    return out;
}

// An empty value becomes "-", so the label still shows that the fact was looked for. The explicit
// QStringList picks the overload above; passing a plain QString would call this one again without
// end.
QString field(const QString &label, const QString &value)
{
    return field(label, QStringList{value.isEmpty() ? QStringLiteral("-") : value});
}

QString idText(const std::optional<UsbId> &id)
{
    if (!id)
        return {};
    // Four hexadecimal digits each, padded with zeros as lsusb prints them: 0x403 and 0x6001 give
    // "0403:6001".
    return QStringLiteral("%1:%2")
        .arg(id->vendor, 4, 16, QLatin1Char('0'))
        .arg(id->product, 4, 16, QLatin1Char('0'));
}

QString adviceFields(const QList<Advice> &advice, const QString &label)
{
    QString out;
    for (const Advice &item : advice)
        out += field(label, QStringList{item.why}) + field(QStringLiteral("fix"), item.fix);
    return out;
}

QString kindText(const PortFacts &port)
{
    // There is no default case, so a PortKind added without a case here ends at the last return,
    // and compilers that check enum switches can point it out.
    switch (portKind(port)) {
    case PortKind::UsbAdapter: {
        const QString chip = adapterChip(port.usbId);
        return chip.isEmpty() ? QStringLiteral("a USB serial adapter")
                              : QStringLiteral("a USB serial adapter (%1)").arg(chip);
    }
    case PortKind::BuiltIn:
        return QStringLiteral("a built-in serial port of the computer, not a USB adapter");
    case PortKind::PseudoTerminal:
        return QStringLiteral("this is a pseudo-terminal, such as robot-sim's; its robot "
                              "listens at 57600 baud unless started with another "
                              "--firmware-baud");
    case PortKind::Other:
        break;
    }
    return QStringLiteral("not a serial port that the doctor knows");
}

QString portSection(const PortFacts &port, const UserFacts &user, const SystemFacts &system)
{
    QString out = port.path + QLatin1Char('\n');
    out += field(QStringLiteral("what"), kindText(port));
    // probeDevice() sets the target when the path resolves to another one, and also for a link
    // whose device is gone, so a dangling link still shows where it points.
    if (!port.target.isEmpty())
        out += field(QStringLiteral("leads to"), port.target);
    if (port.listedByQt) {
        out += field(QStringLiteral("description"), port.description);
        out += field(QStringLiteral("manufacturer"), port.manufacturer);
        out += field(QStringLiteral("serial number"), port.serialNumber);
        out += field(QStringLiteral("VID:PID"), idText(port.usbId));
    } else {
        out += field(QStringLiteral("listed by Qt"),
                     QStringLiteral("no: the panel's Port box takes it typed in"));
    }
    // For a missing device probeDevice() returns before it reads mode, owner and group, so there
    // is nothing to print.
    if (port.exists) {
        // The three texts go in with one arg() call, so a percent sign in a name is not taken for
        // a place marker. A group without a name is shown by its number.
        out += field(QStringLiteral("device"), QStringLiteral("%1 %2 %3").arg(
                         modeText(port.mode), port.ownerName,
                         port.groupName.isEmpty() ? QString::number(port.groupId)
                                                  : port.groupName));
    }
    // Decides both the verdict and the label of the advice: what is said about a port that opens
    // is a note, not a problem. exitStatus() asks mayOpen() with the same facts, so the printed
    // verdicts and the exit status agree.
    const bool canOpen = mayOpen(port, user, system);
    const QString who = user.namedAccount ? user.userName
                                          : QStringLiteral("you (%1)").arg(user.userName);
    out += field(QStringLiteral("verdict"),
                 who + (canOpen ? QStringLiteral(" may open it")
                                : QStringLiteral(" may NOT open it")));
    out += adviceFields(diagnosePort(port, user, system),
                        canOpen ? QStringLiteral("note") : QStringLiteral("problem"));
    return out;
}

QString paragraph(const QString &text)
{
    return wrapped(text, 0) + QLatin1Char('\n');
}

// Numbered steps at the margin, their commands and explanations indented beneath.
QString checklist(const QStringList &lines)
{
    // The width of "1. ", so that wrapped lines start under the step's text.
    const int indent = 3;
    const QString margin(indent, QLatin1Char(' '));
    QString out;
    for (const QString &line : lines) {
        // Three kinds of line: a command keeps its own two spaces after the margin and is never
        // wrapped; a line that starts with a digit is a step and begins at the edge; the rest is
        // explanation. An explanation must therefore not start with a digit.
        if (line.startsWith(QLatin1String("  ")))
            out += margin + line;
        else if (!line.isEmpty() && line.front().isDigit())
            out += wrapped(line, indent);
        else
            out += margin + wrapped(line, indent);
        out += QLatin1Char('\n');
    }
    return out + QLatin1Char('\n');
}

} // namespace

QString modeText(uint mode)
{
    QString text = QLatin1String(S_ISCHR(mode) ? "c" : S_ISBLK(mode) ? "b"
                                 : S_ISDIR(mode) ? "d" : "-");
    // Runs in step with `letters`, in the order that ls prints: mode 0620 on a character device
    // gives "crw--w----". Set-id and sticky bits are left out.
    const uint bits[] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP,
                         S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
    const char letters[] = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        text += (mode & bits[i]) ? QLatin1Char(letters[i]) : QLatin1Char('-');
    return text;
}

QString formatReport(const ReportInput &input)
{
    QString out;
    // With --user the root notice is skipped even when root runs the doctor, as the facts are then
    // that account's and not root's.
    if (input.user.namedAccount) {
        out += paragraph(QStringLiteral(
                   "Checking for the account %1 as a new login of it would be (groups: %2; "
                   "lock folder: %3), from each device's owner, group and mode.")
                             .arg(input.user.userName,
                                  input.user.accountGroupNames.join(QLatin1String(", ")),
                                  input.user.lockFolder.isEmpty() ? QStringLiteral("none")
                                                                  : input.user.lockFolder))
            + QLatin1Char('\n');
    } else if (input.user.userId == 0) {
        out += paragraph(QStringLiteral(
                   "You are running this as root, and root may open everything, so this run "
                   "does not tell what a student's account may do. To check an account (its "
                   "groups, each device's group and mode, and the lock folder), run:"))
            + QStringLiteral("  rovanta-port-doctor --user NAME\n\n");
    }

    // True when paths were given and each is a pseudo-terminal that Qt does not list. The size
    // test is needed because all_of holds for an empty list: with one listed port named, `asked`
    // is empty, but 0 is not 1, so the full checklist still appears.
    const bool onlyTerminalsNamed = !input.named.isEmpty()
        && std::all_of(input.asked.cbegin(), input.asked.cend(),
                       [](const PortFacts &p) {
                           return portKind(p) == PortKind::PseudoTerminal;
                       })
        && input.asked.size() == input.named.size();
    if (const std::optional<Advice> missing = diagnoseMissingAdapter(input.system)) {
        if (onlyTerminalsNamed) {
            out += paragraph(QStringLiteral("No USB serial adapter (robot-sim needs none; run "
                                            "rovanta-port-doctor without a path for what to "
                                            "check when the robot's adapter is missing)."))
                + QLatin1Char('\n');
        } else {
            out += paragraph(missing->why) + QLatin1Char('\n') + checklist(missing->fix);
        }
    }

    const auto count = input.listed.size();
    out += count == 0 ? QStringLiteral("Qt lists no serial port.\n")
        : count == 1  ? QStringLiteral("Qt lists 1 serial port.\n")
                      : QStringLiteral("Qt lists %1 serial ports.\n").arg(count);
    for (const PortFacts &port : input.listed)
        out += QLatin1Char('\n') + portSection(port, input.user, input.system);
    for (const PortFacts &port : input.asked)
        out += QLatin1Char('\n') + portSection(port, input.user, input.system);

    // Ports probed by path count as known too, so the plugged-in USB devices are compared with
    // everything that has a section above.
    QList<PortFacts> known = input.listed;
    known << input.asked;
    const QList<Advice> adapters =
        diagnoseUnlistedAdapters(input.usbDevices, known, input.system);
    if (!adapters.isEmpty())
        out += QStringLiteral("\nUSB adapters without a port\n")
            + adviceFields(adapters, QStringLiteral("problem"));

    out += QLatin1Char('\n')
        + paragraph(QStringLiteral(
              "Pseudo-terminals, such as the simulator robot-sim, are never listed, here or in "
              "the panel's Port list: type the path that robot-sim prints (for example "
              "/dev/pts/3) into the Port box. rovanta-port-doctor PATH checks such a path."));
    return out;
}

int exitStatus(const ReportInput &input)
{
    QList<PortFacts> judged;
    QList<PortFacts> all = input.listed;
    all << input.asked;
    // qAsConst keeps the loop from detaching, and so copying, the shared list.
    for (const PortFacts &port : qAsConst(all)) {
        // Once a path is given, only the named ports count, and a blocked adapter that was not
        // named does not change the status. Without paths, the USB adapters are judged and
        // built-in ports are left aside.
        const bool named = input.named.contains(port.path);
        const bool adapter = input.named.isEmpty() && portKind(port) == PortKind::UsbAdapter;
        if (named || adapter)
            judged << port;
    }
    // The empty case has to be caught here, since all_of below would accept it and return 0. Two
    // adapters with no path given also end with 1, even if both may be opened, because nothing
    // says which one is meant.
    if (judged.isEmpty() || (input.named.isEmpty() && judged.size() != 1))
        return 1;
    const bool allOpen = std::all_of(judged.cbegin(), judged.cend(), [&input](const auto &p) {
        return mayOpen(p, input.user, input.system);
    });
    return allOpen ? 0 : 1;
}

} // namespace PortDoctor
