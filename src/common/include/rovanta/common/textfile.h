// SPDX-License-Identifier: GPL-3.0-or-later
// A file's bytes, whole, or the one-line reason they cannot be read ("PATH: cannot read:
// REASON"), for the readers of world files, challenges and run records.
#ifndef ROVANTA_TEXTFILE_H
#define ROVANTA_TEXTFILE_H

#include "rovanta/common/outcome.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

[[nodiscard]] inline Outcome<std::string> readTextFile(const std::string &path)
{
    const auto failure = [&](const char *reason) {
        return Outcome<std::string>::failure(path + ": cannot read: " + reason);
    };
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        return failure("file to open is a directory");
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return failure(std::strerror(errno));
    std::string text;
    char buffer[65536];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, count);
    const bool failed = std::ferror(file);
    const int readError = errno;
    std::fclose(file);
    if (failed)
        return failure(std::strerror(readError));
    return text;
}

#endif // ROVANTA_TEXTFILE_H
