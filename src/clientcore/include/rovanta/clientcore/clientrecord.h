// SPDX-License-Identifier: GPL-3.0-or-later
// The run record written by the client library on a real robot (ROVANTA_RECORD=FILE or
// Robot::record()): what the program sent and read, and its own logged values, in the
// layout of docs/run-record.md with "robot" as its source and no samples, since nobody
// measures the pose on a real floor. Rows are flushed one by one, and a row that cannot
// be written throws OpenFailed with the system's reason; the record stops there.
#ifndef ROVANTA_CLIENTRECORD_H
#define ROVANTA_CLIENTRECORD_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace rovanta::detail {

class ClientRecord
{
public:
    // Creates or truncates the file and writes its header; throws OpenFailed when it
    // cannot be written.
    ClientRecord(const std::string &path, const std::string &port, int baud);
    ~ClientRecord();
    ClientRecord(const ClientRecord &) = delete;
    ClientRecord &operator=(const ClientRecord &) = delete;

    // Times are nanoseconds since the port was opened.
    void command(std::int64_t time, const std::string &what, const std::string &frame);
    void reply(std::int64_t time, const std::string &what, const std::string &text);
    void log(std::int64_t time, const std::string &name, const std::string &value);
    // The last row, "end" "closed", as the port closes or the record stops.
    void end(std::int64_t time);

private:
    void write(const std::string &text);
    void row(std::int64_t time, const char *event, const std::string &name,
             const std::string &value);

    std::string m_path;
    std::FILE *m_file = nullptr;
};

} // namespace rovanta::detail

#endif // ROVANTA_CLIENTRECORD_H
