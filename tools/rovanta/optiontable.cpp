// SPDX-License-Identifier: GPL-3.0-or-later
// Every option of the rovanta command, in one table. The bash completion and the
// manual page list the same options; tst_rovanta_command compares them with it.
#include "arguments.h"

namespace RovantaCli {

const std::vector<CommandOptionList> &optionTable()
{
    static const std::vector<CommandOptionList> table = {
        // Accepted before or after the command's name.
        {"",
         {{"--port", "-p", Value::Text},
          {"--baud", nullptr, Value::Any},
          {"--timeout", nullptr, Value::Any},
          {"--format", nullptr, Value::Any},
          {"--no-check", nullptr, Value::None},
          {"--help", "-h", Value::None},
          {"--version", "-v", Value::None}}},
        {"drive", {{"--speed", nullptr, Value::Any}, {"--for", nullptr, Value::Any}}},
        {"watch", {{"--every", nullptr, Value::Any}, {"--count", nullptr, Value::Any}}},
        {"calibrate",
         {{"--out", nullptr, Value::Text},
          {"--name", nullptr, Value::Text},
          {"--yes", nullptr, Value::None}}},
        // All but --picture, --scope and --help are passed on to robot-sim, which checks
        // each value's range again and names it when it is out of it.
        {"run",
         {{"--world", nullptr, Value::Text},
          {"--profile", nullptr, Value::Text},
          {"--seed", nullptr, Value::Count},
          {"--for", nullptr, Value::Time},
          {"--record", nullptr, Value::Text},
          {"--record-step", nullptr, Value::Time},
          {"--wall-limit", nullptr, Value::Time},
          {"--thin-record", nullptr, Value::None},
          {"--drop", nullptr, Value::Fraction},
          {"--noise", nullptr, Value::Fraction},
          {"--split", nullptr, Value::None},
          {"--firmware-baud", nullptr, Value::Count},
          {"--reply-delay", nullptr, Value::Count},
          {"--line-end", nullptr, Value::Text},
          {"--no-wire-timing", nullptr, Value::None},
          {"--hang-limit", nullptr, Value::Time},
          {"--sandbox", nullptr, Value::None},
          {"--cpu-limit", nullptr, Value::Count},
          {"--memory-limit", nullptr, Value::Count},
          {"--process-limit", nullptr, Value::Count},
          {"--file-size-limit", nullptr, Value::Count},
          {"--cpu-core", nullptr, Value::Core},
          {"--picture", nullptr, Value::Any},
          {"--scope", nullptr, Value::None},
          {"--help", "-h", Value::None}}},
        {"grade",
         {{"--roster", nullptr, Value::Any},
          {"--seeds", nullptr, Value::Any},
          {"--jobs", nullptr, Value::Any},
          {"--wall-limit", nullptr, Value::Any},
          {"--hang-limit", nullptr, Value::Time},
          {"--cpu-limit", nullptr, Value::Positive},
          {"--memory-limit", nullptr, Value::Positive},
          {"--process-limit", nullptr, Value::Positive},
          {"--file-size-limit", nullptr, Value::Positive},
          {"--unsandboxed", nullptr, Value::None},
          {"--full-records", nullptr, Value::None},
          {"--check", nullptr, Value::None},
          {"--out", nullptr, Value::Any},
          {"--help", "-h", Value::None}}},
        {"replay",
         {{"--record", nullptr, Value::Text},
          {"--profile", nullptr, Value::Text},
          {"--world", nullptr, Value::Text},
          {"--seed", nullptr, Value::Count},
          {"--for", nullptr, Value::Time},
          {"--help", "-h", Value::None}}},
        {"web",
         {{"--port", nullptr, Value::Any},
          {"--open", nullptr, Value::None},
          {"--help", "-h", Value::None}}},
    };
    return table;
}

const std::vector<OptionSpec> &optionsOf(const std::string &command)
{
    static const std::vector<OptionSpec> none;
    for (const CommandOptionList &list : optionTable()) {
        if (list.command == command)
            return list.options;
    }
    return none;
}

} // namespace RovantaCli
