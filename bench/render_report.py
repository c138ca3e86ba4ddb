#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Renders the performance report from benchmark results and one template.

    render_report.py TEMPLATE RESULTS.json... [-o OUT]
    render_report.py --callgrind OUT.json CALLGRIND.OUT...

Every results file has the shape of Google Benchmark's JSON: a "context" object and a
"benchmarks" array of named entries. A file's name up to its first dot names its
results in the template ("window.2.json" is a run of "window"); the same name may come
in several files (repeated runs), and a figure is then the median of its runs. The
second form turns callgrind outputs into such a file, one entry per dump, with its total
instructions and the inclusive instructions of every function.

The template is Jinja2 (Debian's python3-jinja2). It reads figures through value(),
spread(), entries(), context(), instructions() and inclusive(); a figure, an entry or
a callgrind function that is not there stops the rendering with an error, so that a
renamed benchmark or function never turns into a silent zero.
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import textwrap

import jinja2


class ReportError(Exception):
    pass


class Results:
    def __init__(self, paths):
        self.runs = {}  # program -> list of (context, {name: entry})
        for path in paths:
            with open(path, encoding="utf-8") as file:
                document = json.load(file)
            context = document.get("context", {})
            program = os.path.basename(path).split(".")[0]
            named = {entry["name"]: entry for entry in document.get("benchmarks", [])}
            self.runs.setdefault(program, []).append((context, named))

    def _runs(self, program):
        if program not in self.runs:
            raise ReportError(f"no results of {program!r} among the inputs")
        return self.runs[program]

    def _fields(self, program, name, field):
        values = []
        for _, named in self._runs(program):
            # A benchmark run with repetitions gives its median in place of the figure.
            entry = named.get(name, named.get(name + "_median"))
            if entry is None:
                raise ReportError(f"{program}: no figure {name!r}")
            if field not in entry:
                raise ReportError(f"{program}: figure {name!r} has no {field!r}")
            values.append(entry[field])
        return values

    def value(self, program, name, field="value"):
        """The figure, as the median of the program's runs."""
        values = self._fields(program, name, field)
        if isinstance(values[0], str):
            return values[0]
        return statistics.median(values)

    def spread(self, program, name, field="value"):
        """The lowest and the highest of the program's runs."""
        values = self._fields(program, name, field)
        return min(values), max(values)

    def run_count(self, program):
        return len(self._runs(program))

    def entries(self, program, **match):
        """The first run's entries whose fields equal the given ones, in order."""
        _, named = self._runs(program)[0]
        found = [entry for entry in named.values()
                 if all(entry.get(key) == wanted for key, wanted in match.items())]
        if not found:
            raise ReportError(f"{program}: no entries with {match}")
        return found

    def names(self, program, pattern):
        """The names of the first run's figures that match a regular expression."""
        _, named = self._runs(program)[0]
        return [name for name in named if re.fullmatch(pattern, name)]

    def context(self, program, key):
        context = self._runs(program)[0][0]
        if key not in context:
            raise ReportError(f"{program}: no {key!r} in the context")
        return context[key]

    def instructions(self, dump):
        return self.value("callgrind", dump, "instructions")

    def inclusive(self, dump, function):
        """Instructions in the first function of the dump whose line holds the text."""
        for line, count in self.value("callgrind", dump, "functions"):
            if function in line:
                return count
        raise ReportError(f"callgrind dump {dump!r}: no function {function!r}")


# --- formatting, for the template ---------------------------------------------------

def fixed(number, decimals=2):
    return f"{number:.{decimals}f}"


def group(number):
    return f"{number:,.0f}"


def us(ns, decimals=2):
    return fixed(ns / 1000, decimals)


def ms(ns, decimals=1):
    return fixed(ns / 1e6, decimals)


def percent(part, whole):
    return fixed(100 * part / whole, 0)


def met(ok):
    return "met" if ok else "**missed**"


def render(template_path, result_paths):
    results = Results(result_paths)
    folder, name = os.path.split(os.path.abspath(template_path))
    environment = jinja2.Environment(
        loader=jinja2.FileSystemLoader(folder), undefined=jinja2.StrictUndefined,
        trim_blocks=True, lstrip_blocks=True, keep_trailing_newline=True)
    environment.filters.update(fixed=fixed, group=group, us=us, ms=ms)
    environment.globals.update(
        value=results.value, spread=results.spread, run_count=results.run_count,
        entries=results.entries, names=results.names, context=results.context,
        instructions=results.instructions, inclusive=results.inclusive,
        percent=percent, met=met)
    return refill(join_table_rows(environment.get_template(name).render()))


def join_table_rows(text):
    """Joins each table row that the template spreads over several lines into one line:
    a row begins with '|' and goes on until a line ends with '|'."""
    lines = []
    row = None
    for line in text.split("\n"):
        if row is not None:
            row += " " + line.strip()
            if row.endswith("|"):
                lines.append(row)
                row = None
        elif line.startswith("|") and not line.rstrip().endswith("|"):
            row = line.rstrip()
        else:
            lines.append(line)
    if row is not None:
        raise ReportError(f"a table row never ends: {row[:60]}...")
    return re.sub(r"\n{3,}", "\n\n", "\n".join(lines))


def refill(text, width=88):
    """Refills the paragraphs and list items, whose lines the figures have made uneven;
    headings, tables and code blocks stay as they are."""
    blocks = re.split(r"\n\n", text)
    in_code = False
    for index, block in enumerate(blocks):
        starts_code = block.count("```") % 2 == 1
        if not in_code and "```" not in block and not block.startswith(("#", "|")):
            items = re.split(r"\n(?=- )", block)
            blocks[index] = "\n".join(
                textwrap.fill(" ".join(item.split()), width,
                              subsequent_indent="  " if item.startswith("- ") else "",
                              break_on_hyphens=False, break_long_words=False)
                for item in items)
        if starts_code:
            in_code = not in_code
    return "\n\n".join(blocks)


# --- callgrind ------------------------------------------------------------------------

def callgrind_dump(path):
    name = os.path.basename(path).replace(".out", "")
    total = None
    with open(path, encoding="utf-8", errors="replace") as file:
        for line in file:
            if line.startswith("desc: Trigger: Client Request: "):
                name = line.split(": ", 3)[3].strip()
            elif line.startswith(("totals: ", "summary: ")):
                total = int(line.split()[1])
    if total is None:
        raise ReportError(f"{path}: no instruction total")
    annotated = subprocess.run(
        ["callgrind_annotate", "--inclusive=yes", "--threshold=100", path],
        check=True, capture_output=True, text=True).stdout
    functions = []
    for line in annotated.splitlines():
        match = re.match(r"\s*([\d,]+) \([^)]*\)\s+(.*)$", line)
        if match and ":" in match.group(2):
            functions.append([match.group(2), int(match.group(1).replace(",", ""))])
    return {"name": name, "run_name": name, "run_type": "iteration",
            "instructions": total, "functions": functions}


def callgrind_results(paths):
    return {"context": {"executable": "callgrind"},
            "benchmarks": [callgrind_dump(path) for path in paths]}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--callgrind", metavar="OUT.json",
                        help="turn the callgrind outputs given into one results file")
    parser.add_argument("-o", "--output", help="the report's file (default: stdout)")
    parser.add_argument("inputs", nargs="+")
    options = parser.parse_args()
    try:
        if options.callgrind:
            with open(options.callgrind, "w", encoding="utf-8") as file:
                json.dump(callgrind_results(options.inputs), file)
            return 0
        text = render(options.inputs[0], options.inputs[1:])
    except (ReportError, jinja2.TemplateError, OSError, ValueError,
            subprocess.CalledProcessError) as error:
        print(f"render_report: {error}", file=sys.stderr)
        return 1
    if options.output:
        with open(options.output, "w", encoding="utf-8") as file:
            file.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
