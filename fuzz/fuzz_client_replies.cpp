// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the client library's strict reading of a reply. The first input byte picks the
// command the reply answers (and an analog channel); the rest is the reply's text. Beyond
// not crashing: an accepted reply holds only the tag, digits, signs, points and commas
// allowed for its command, has its number of fields, whole values where the robot sends
// whole numbers, values in range, and reads back the same from its values written out
// again; a byte after an accepted value is refused.
#include "fuzzcheck.h"
#include "rovanta/clientcore/replyreading.h"

#include <QList>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>

using rovanta::detail::Expected;
using rovanta::detail::ReplyKind;
using rovanta::detail::StrictReply;

namespace {

// The kinds in the order the seeds' first byte picks them.
constexpr ReplyKind Kinds[] = {ReplyKind::Battery, ReplyKind::Obstacles,   ReplyKind::Buttons,
                               ReplyKind::Compass, ReplyKind::Sonar,       ReplyKind::LineSensors,
                               ReplyKind::Analog};
constexpr int KindCount = int(std::size(Kinds));

QByteArray fieldText(const StrictReply &reply, int field)
{
    const double value = reply.fields[size_t(field)];
    const int decimals = reply.decimals[size_t(field)];
    if (decimals > 0)
        return QByteArray::number(value, 'f', decimals);
    return QByteArray::number(qint64(value));
}

// A field as the robot writes it: no leading zeros, no "-0".
bool isPlain(const QByteArray &field)
{
    const QByteArray digits = field.startsWith('-') ? field.mid(1) : field;
    return !(digits.size() > 1 && digits.startsWith('0') && digits.at(1) != '.')
           && !(field.startsWith('-') && qAbs(field.toDouble()) == 0.0);
}

void checkAccepted(const QByteArray &text, Expected expected, const StrictReply &reply)
{
    const QByteArray tag = QByteArray::fromStdString(rovanta::detail::tagOf(expected));
    const QByteArray value = text.mid(tag.size());
    FUZZ_CHECK(reply.problem.empty());
    FUZZ_CHECK(reply.count == rovanta::detail::fieldCount(expected.kind));
    for (const char c : value)
        FUZZ_CHECK((c >= '0' && c <= '9') || c == '-' || c == '.' || c == ',');
    const QList<QByteArray> fields = value.split(',');
    FUZZ_CHECK(fields.size() == reply.count);
    QByteArray written = tag;
    for (int i = 0; i < reply.count; ++i) {
        const double number = reply.fields[size_t(i)];
        FUZZ_CHECK(std::isfinite(number));
        FUZZ_CHECK(number >= 0 || rovanta::detail::fieldMayBeNegative(expected.kind, i));
        FUZZ_CHECK(reply.decimals[size_t(i)] == 0
                   || rovanta::detail::fieldMayHaveDecimals(expected.kind));
        if (reply.decimals[size_t(i)] == 0)
            FUZZ_CHECK(number == std::trunc(number) && std::fabs(number) < 1e9);
        if (isPlain(fields.at(i)))
            FUZZ_CHECK(fieldText(reply, i) == fields.at(i));
        written += (i > 0 ? "," : "") + fieldText(reply, i);
    }
    const StrictReply again = rovanta::detail::readStrict(written.toStdString(), expected);
    FUZZ_CHECK(again.status == StrictReply::Status::Ok && again.fields == reply.fields);
    for (const char extra : {' ', '\r', '\n', '\0', '+', 'e', ','}) {
        const StrictReply longer =
            rovanta::detail::readStrict((text + extra).toStdString(), expected);
        FUZZ_CHECK(longer.status == StrictReply::Status::BadValue && !longer.problem.empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const Expected expected{Kinds[data[0] % KindCount], (data[0] / KindCount) % 6};
    const QByteArray text = QByteArray(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    const StrictReply reply = rovanta::detail::readStrict(text.toStdString(), expected);
    switch (reply.status) {
    case StrictReply::Status::Ok:
        checkAccepted(text, expected, reply);
        break;
    case StrictReply::Status::WrongTag:
        FUZZ_CHECK(
            !text.startsWith(QByteArray::fromStdString(rovanta::detail::tagOf(expected))));
        break;
    case StrictReply::Status::BadValue:
        FUZZ_CHECK(!reply.problem.empty() && reply.count == 0);
        FUZZ_CHECK(!rovanta::detail::quoted(text.toStdString()).empty());
        break;
    }
    return 0;
}
