// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the reading of the servo limits file's bytes (what add_configs applies). At most
// eight entries come out, none holds a line break, each value is its text as a number,
// and a file written from those texts reads back as the same eight lines.
#include "fuzzcheck.h"
#include "limitsfile.h"

#include <cstddef>
#include <cstdint>

namespace {

void checkEntries(const QVector<Limits::Entry> &entries)
{
    FUZZ_CHECK(entries.size() <= Limits::LimitCount);
    for (const Limits::Entry &entry : entries) {
        FUZZ_CHECK(!entry.text.contains('\n'));
        FUZZ_CHECK(entry.value == Limits::limitValue(entry.text));
        const int servo = Limits::servoLimit(entry.value);
        FUZZ_CHECK(servo >= 0 && servo <= 255);
    }
}

// Saving what was read and reading it again gives eight lines, and the same texts for
// every text that a save keeps as it is: one without a CR and without its own key.
void checkRoundTrip(const QVector<Limits::Entry> &entries)
{
    QStringList texts;
    for (const Limits::Entry &entry : entries)
        texts << entry.text;
    const QByteArray saved = Limits::formatLimits(texts);
    FUZZ_CHECK(saved.count('\n') == Limits::LimitCount && saved.endsWith('\n'));

    const QVector<Limits::Entry> reread = Limits::parseLimits(Limits::decodeFileText(saved));
    FUZZ_CHECK(reread.size() == Limits::LimitCount);
    for (int index = 0; index < Limits::LimitCount; ++index) {
        const QString text = texts.value(index);
        if (text.contains('\r') || text.contains(Limits::keyAt(index)))
            continue;
        FUZZ_CHECK(reread.at(index).text == text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const QVector<Limits::Entry> entries = Limits::parseLimits(Limits::decodeFileText(bytes));
    checkEntries(entries);
    checkRoundTrip(entries);
    return 0;
}
