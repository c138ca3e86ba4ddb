#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes docs/architecture.md, the graph of the project's parts, from a build folder.

    tools/architecture.py BUILD           write docs/architecture.md
    tools/architecture.py --check BUILD   fail when the committed page differs

BUILD is a folder configured with the tests (cmake --preset default gives build/): its
architecture/targets.json lists every CMake target with its folder, sources, the
targets it links and its include path (tests/architecture/CMakeLists.txt writes it).

A part is a folder with the targets whose sources lie there; targets that share a
folder are one part, and the test-only targets (tests/, testkit/, bench/, fuzz/) are one
group.
The arrows are the targets' links. Every quoted or angled include of every source is
looked up on its target's include path as the compiler does: a header found in the
folder of a part that the target does not link, directly or through the targets it
links, is an arrow that CMake does not have, and makes either mode fail."""
import difflib
import json
import os
import re
import sys

PAGE = os.path.join("docs", "architecture.md")
TEST_FOLDERS = ("tests", "testkit", "bench", "fuzz")     # testkit: the tests' helpers
TESTS = "tests"
CODE = (".c", ".cc", ".cpp", ".h", ".hpp", ".ui")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


class Part:
    def __init__(self, key):
        self.key = key              # a folder of it, or TESTS
        self.folders = []
        self.targets = []
        self.external = set()
        self.uses = set()           # keys of the parts its targets link
        self.compiles = set()       # parts whose sources it compiles in
        self.depends = set()        # parts its targets must be built after
        self.includes = set()       # parts whose headers it includes

    def title(self):
        if self.key == TESTS:
            return "tests (test-only)"
        if self.folders == [""]:
            return ", ".join(sorted(self.targets))
        return ", ".join(self.folders)

    def node(self):
        return re.sub(r"[^A-Za-z0-9]", "_", self.key) or "top"


def external_name(link):
    """Qt::Widgets as Qt Widgets, pybind11::module as pybind11, util as libutil."""
    space, _, name = link.partition("::")
    if not name:
        return "lib" + link
    if re.fullmatch(r"Qt[56]?", space):
        return "Qt " + name
    if space == "Python3":
        return "Python 3"
    return space


def inside(path, folder):
    return folder == "" or path == folder or path.startswith(folder + "/")


def load(build):
    with open(os.path.join(build, "architecture", "targets.json")) as f:
        data = json.load(f)
    source = data["source"]

    def relative(path):
        """The path in the source tree, or None for one outside it or in the build."""
        path = os.path.normpath(path)
        if inside(path, data["binary"]) or not inside(path, source):
            return None
        if path == source:
            return ""
        return os.path.relpath(path, source).replace(os.sep, "/")

    targets = {}
    for target in data["targets"]:
        if target["type"] == "UTILITY":
            continue
        target["dir"] = relative(target["dir"])
        target["files"] = [f for f in map(relative, target["sources"]) if f is not None]
        target["includes"] = [i for i in target["includes"] if i]
        targets[target["name"]] = target
    return source, relative, targets


def home_folders(target):
    """The folders of a target's code under its CMakeLists.txt, the topmost only."""
    folders = sorted({os.path.dirname(f) for f in target["files"]
                      if f.endswith(CODE) and inside(f, target["dir"])})
    top = [f for f in folders if not any(o != f and inside(f, o) for o in folders)]
    return top or [target["dir"]]


def make_parts(targets):
    part_of = {}
    parts = {}
    folder_owner = {}
    tests = Part(TESTS)
    for name, target in targets.items():
        if target["dir"].split("/")[0] in TEST_FOLDERS:
            part_of[name] = tests
            for folder in home_folders(target):
                if folder not in tests.folders:
                    tests.folders.append(folder)
            continue
        folders = home_folders(target)
        merged = {folder_owner[f] for f in folders if f in folder_owner}
        part = min(merged, key=lambda p: p.key) if merged else Part(folders[0])
        for other in sorted(merged - {part}, key=lambda p: p.key):
            for n in other.targets:
                part_of[n] = part
            part.targets += other.targets
            part.folders += other.folders
            del parts[other.key]
        part.targets.append(name)
        part.folders += [f for f in folders if f not in part.folders]
        for folder in part.folders:
            folder_owner[folder] = part
        part_of[name] = part
        parts[part.key] = part
    for part in parts.values():
        part.folders.sort()
    tests.folders.sort()
    if tests.folders:
        parts[TESTS] = tests
        tests.targets = [n for n in targets if part_of[n] is tests]
    return parts, part_of


def owner(path, parts):
    """The part whose folder holds path, the deepest folder winning."""
    best = None
    for part in parts.values():
        for folder in part.folders:
            deeper = best is None or len(folder) > len(best[0])
            if folder and inside(path, folder) and deeper:
                best = (folder, part)
    return best[1] if best else None


def closure(name, targets):
    seen = set()
    todo = [name]
    while todo:
        for used in targets[todo.pop()]["uses"]:
            if used in targets and used not in seen:
                seen.add(used)
                todo.append(used)
    return seen


def resolve(source, file, quoted, header, include_path):
    """The header's path as the compiler finds it first, or None."""
    folders = list(include_path)
    if quoted:
        folders.insert(0, os.path.join(source, os.path.dirname(file)))
    for folder in folders:
        path = os.path.normpath(os.path.join(folder, header))
        if os.path.isfile(path):
            return path
    return None


def scan(source, relative, targets, parts, part_of):
    """Links, includes and compiled-in sources as arrows; the includes CMake lacks."""
    wrong = []
    folder_includes = {}
    for name, target in targets.items():
        part = part_of[name]
        part.external |= {external_name(e) for e in target["external"]}
        part.uses |= {part_of[u].key for u in target["uses"] if u in targets}
        part.depends |= {part_of[d].key for d in target["depends"] if d in targets}
        linked = {part_of[u].key for u in closure(name, targets)}
        own = set(target["files"])
        for file in target["files"]:
            other = owner(file, parts)
            if other and other is not part:
                part.compiles.add(other.key)
            if not file.endswith(CODE) or file.endswith(".ui"):
                continue
            if not os.path.isfile(os.path.join(source, file)):
                wrong.append(f"{file}, a source of {name}, is not there: configure the "
                             f"build again")
                continue
            with open(os.path.join(source, file), encoding="utf-8") as f:
                lines = f.readlines()
            for line in lines:
                match = INCLUDE.match(line)
                if not match:
                    continue
                path = resolve(source, file, match.group(1) == '"', match.group(2),
                               target["includes"])
                header = relative(path) if path else None
                if header is None:
                    continue
                there = owner(header, parts)
                if there is None or there is part_of[name] or header in own:
                    continue
                if there.key not in linked:
                    wrong.append(f"{file} includes {header}, but {name} links no target "
                                 f"of {there.title()}: link one, or leave the header out")
                part.includes.add(there.key)
                folder_includes.setdefault(os.path.dirname(file), set()).add(
                    os.path.dirname(header))
    for part in parts.values():
        for keys in (part.uses, part.compiles, part.depends, part.includes):
            keys.discard(part.key)
    return sorted(set(wrong)), folder_includes


def first_sentence(text):
    text = " ".join(text.split())
    match = re.search(r"(?<!e\.g\.)(?<!i\.e\.)(?<=[.!?]) ", text)
    return text[:match.start()] if match else text


def readme_sentence(source, folder):
    """What the folder's README.md says it is: the words after a colon in its title
    ("# link: the serial link to the robot"), or the first sentence of its first block
    of text when that is a paragraph."""
    try:
        with open(os.path.join(source, folder, "README.md"), encoding="utf-8") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return None
    title = next((line[2:] for line in lines if line.startswith("# ")), "")
    if ": " in title:
        summary = title.split(": ", 1)[1].strip()
        return summary[:1].upper() + summary[1:]
    block = []
    for line in lines:
        if line.strip() and not line.startswith("#"):
            block.append(line)
        elif block:
            break
    if not block or block[0].startswith(("-", "*", "|", "```", "    ")):
        return None
    return first_sentence(" ".join(block))


def cmake_lines(source, folder):
    try:
        with open(os.path.join(source, folder, "CMakeLists.txt"), encoding="utf-8") as f:
            return [line.strip() for line in f if "SPDX-License-Identifier" not in line]
    except FileNotFoundError:
        return []


def comment_above_add(lines, name):
    """The comment just above the line that adds the target name."""
    adds = re.compile(r"\w*add_(library|executable|module)\(\s*"
                      + re.escape(name) + r"[\s)]")
    for number, line in enumerate(lines):
        if adds.match(line):
            comment = []
            while number > 0 and lines[number - 1].startswith("#"):
                number -= 1
                comment.insert(0, lines[number])
            return comment
    return []


def head_comment(lines):
    """The comment that opens a CMakeLists.txt."""
    comment = []
    for line in lines:
        if not line.startswith("#"):
            break
        comment.append(line)
    return comment


def comment_sentence(comment):
    return first_sentence(" ".join(line.lstrip("# ") for line in comment))


def describe(source, part, targets):
    if part.key == TESTS:
        return "The tests' programs and their support libraries, which CTest runs."
    sentences = []
    for folder in part.folders:
        sentence = folder and readme_sentence(source, folder)
        if sentence:
            sentences.append(sentence if len(part.folders) == 1
                             else f"{folder}: {sentence}")
    if sentences:
        return "; ".join(sentences)
    for name in part.targets:
        comment = comment_above_add(cmake_lines(source, targets[name]["dir"]), name)
        if comment:
            return comment_sentence(comment)
    for folder in part.folders:
        comment = head_comment(cmake_lines(source, folder)) if folder else []
        if comment:
            return comment_sentence(comment)
    return "—"


def in_picture(part, targets):
    """The tests and parts without code of their own stay out of the picture."""
    return part.key != TESTS and any(targets[n]["files"] for n in part.targets)


def cell(text):
    return text.replace("|", "\\|")


def render(source, targets, parts, folder_includes):
    ordered = sorted(parts.values(), key=lambda p: (p.key == TESTS, p.key))
    shown = [p for p in ordered if in_picture(p, targets)]
    left_out = [p for p in ordered if p not in shown]
    out = [
        "<!-- Made by tools/architecture.py from the build's CMake targets and the sources'",
        "     includes; do not edit: `python3 tools/architecture.py build` makes it again. -->",
        "# Architecture",
        "",
        "The project's parts and what each may use. A solid arrow goes from a part to one",
        "whose targets its own targets link (`target_link_libraries`) or whose sources they",
        "compile in; a dotted one to a part whose headers its sources include, which come",
        "with a part it links; \"built first\" to a program it runs, which CMake builds",
        "before it (`add_dependencies`). The test `architecture_doc` makes this page again",
        "from the build and fails when it differs, or when a source includes a header of a",
        "part that its target does not link.",
        "",
        "```mermaid",
        "flowchart TD",
    ]
    for part in shown:
        names = "<br/>".join(sorted(part.targets))
        out.append(f'    {part.node()}["<b>{part.title()}</b><br/>{names}"]')
    keys = {p.key for p in shown}
    for part in shown:
        linked = part.uses | part.compiles
        for key in sorted(linked & keys):
            out.append(f"    {part.node()} --> {parts[key].node()}")
        for key in sorted(part.includes & keys - linked):
            out.append(f"    {part.node()} -.-> {parts[key].node()}")
        for key in sorted(part.depends & keys - linked - part.includes):
            out.append(f"    {part.node()} -. built first .-> {parts[key].node()}")
    out += ["```", ""]
    if left_out:
        names = [f"the {len(p.targets)} test-only targets" if p.key == TESTS else p.title()
                 for p in left_out]
        out += ["Left out of the picture, and in the table: " + ", ".join(names) + ".", ""]
    unused = [f"{part.title()} → {parts[key].title()}" for part in shown
              for key in sorted(part.uses & keys - part.includes - part.compiles)]
    if unused:
        out += ["Linked without any header of it included: " + ", ".join(unused) + ".", ""]

    used_by = {p.key: set() for p in ordered}
    for part in ordered:
        for key in part.uses | part.compiles:
            used_by[key].add(part.key)
    out += ["| Part | Folder | What it is | May use | Used by |", "|---|---|---|---|---|"]
    for part in ordered:
        targets_cell = ", ".join(f"`{n}`" for n in sorted(part.targets))
        if part.key == TESTS:
            targets_cell = f"{len(part.targets)} targets"
        folders = ", ".join(f"`{f or 'CMakeLists.txt'}`" for f in part.folders)
        may_use = [parts[k].title() for k in sorted(part.uses | part.compiles)]
        may_use += sorted(part.external)
        users = [parts[k].title() for k in sorted(used_by[part.key],
                                                  key=lambda k: (k == TESTS, k))]
        out.append("| " + " | ".join(cell(c) for c in (
            targets_cell, folders, describe(source, part, targets),
            ", ".join(may_use) or "—", ", ".join(users) or "—")) + " |")
    out.append("")

    out += ["## Headers included across folders", "",
            "Each folder, and the folders of other parts whose headers its sources include.",
            "", "| Folder | Includes headers of |", "|---|---|"]
    for folder in sorted(folder_includes):
        headers = ", ".join(f"`{h}`" for h in sorted(folder_includes[folder]))
        out.append(f"| `{folder}` | {headers} |")
    out.append("")
    return "\n".join(out)


def main(argv):
    check = "--check" in argv
    folders = [a for a in argv if a != "--check"]
    if len(folders) != 1:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    build = folders[0]
    source, relative, targets = load(build)
    parts, part_of = make_parts(targets)
    wrong, folder_includes = scan(source, relative, targets, parts, part_of)
    for line in wrong:
        print("architecture: " + line, file=sys.stderr)
    page = render(source, targets, parts, folder_includes)
    path = os.path.join(source, PAGE)
    if check:
        with open(path, encoding="utf-8") as f:
            committed = f.read()
        if committed != page:
            diff = difflib.unified_diff(committed.splitlines(True), page.splitlines(True),
                                        PAGE, "from the build")
            sys.stderr.writelines(diff)
            print(f"architecture: {PAGE} differs from the build's targets; make it "
                  f"again with: python3 {os.path.abspath(__file__)} {build}",
                  file=sys.stderr)
            return 1
    else:
        with open(path, "w", encoding="utf-8") as f:
            f.write(page)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
