# SPDX-License-Identifier: GPL-3.0-or-later
"""docs/start-here.md stays true: its Python blocks are saved under the name on their
first line, and its shell blocks run in order, as one shell session, in an empty home
folder, against robot-sim. The commands that stay up are started in the background and
waited for: robot-sim until its link is there, rovanta-scope until its window shows on
an X server of the test's own. The real robot's port is robot-sim's link. The README
links to the page in its first screen.

CTest sets ROVANTA_TEST_ROBOT_SIM, ROVANTA_TEST_ROVANTA, ROVANTA_TEST_ROVANTA_SCOPE and
PYTHONPATH (the module)."""
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

from toolpaths import tool_path

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = os.path.join(HERE, "..", "..", "docs", "start-here.md")
README = os.path.join(HERE, "..", "..", "README.md")
TOOLS = {"robot-sim": "ROVANTA_TEST_ROBOT_SIM", "rovanta": "ROVANTA_TEST_ROVANTA",
         "rovanta-scope": "ROVANTA_TEST_ROVANTA_SCOPE"}

# Waits until a shell condition holds; 60 s bound a failure only.
PREAMBLE = r"""
set -euo pipefail
wait_for() {
    for _ in $(seq 600); do
        if eval "$1"; then return 0; fi
        sleep 0.1
    done
    echo "start-here: never came: $1" >&2
    return 1
}
trap 'jobs -p | xargs -r kill 2>/dev/null || true' EXIT
"""


def blocks(text):
    """The page's fenced blocks, as (language, lines)."""
    return [(m.group(1), m.group(2).splitlines())
            for m in re.finditer(r"^```(\w*)\n(.*?)^```$", text, re.S | re.M)]


def shell_line(line):
    """The line as the test runs it."""
    words = shlex.split(line, comments=True)
    line = line.replace("/dev/ttyUSB0", "~/rovanta-sim")
    if words and words[0] == "robot-sim":
        link = words[words.index("--link") + 1]  # "~/...": the shell expands it
        return f"{line} > ~/robot-sim.log 2>&1 &\nwait_for '[ -e {link} ]'"
    if words and words[0] == "rovanta-scope":
        return (f"{line} & scope=$!\n"
                "wait_for 'xwininfo -root -tree | grep -q \"Rovanta Scope\"'\n"
                "kill -0 $scope && kill $scope")
    return line


class StartHereTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.TemporaryDirectory()
        self.addCleanup(self.home.cleanup)
        self.bin = os.path.join(self.home.name, ".bin")
        os.mkdir(self.bin)
        for name, variable in TOOLS.items():
            os.symlink(tool_path(variable), os.path.join(self.bin, name))

    def x_server(self):
        """A display of the test's own; its number once the server is ready."""
        if not shutil.which("Xvfb") or not shutil.which("xwininfo"):
            self.skipTest("Xvfb and xwininfo are needed to see rovanta-scope's window")
        read, write = os.pipe()
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp",
                                   "-screen", "0", "1280x800x24"], pass_fds=(write,),
                                  stderr=subprocess.DEVNULL)
        os.close(write)
        self.addCleanup(server.wait)
        self.addCleanup(server.terminate)
        with os.fdopen(read) as display:
            number = display.readline().strip()
        self.assertTrue(number, "Xvfb gave no display")
        return ":" + number

    def test_readme_links_to_the_page_in_its_first_screen(self):
        with open(README) as f:
            first_screen = "".join(f.readlines()[:25])
        self.assertIn("(docs/start-here.md)", first_screen)

    def test_every_command_runs(self):
        with open(PAGE) as f:
            page = blocks(f.read())
        self.assertTrue(any(language == "python" for language, _ in page))
        script = [PREAMBLE, "cd ~"]
        for language, lines in page:
            if language == "python":
                name = lines[0].lstrip("# ").strip()
                path = os.path.join(self.home.name, name)
                with open(path, "w") as f:
                    f.write("\n".join(lines) + "\n")
            elif language == "sh":
                for line in lines:
                    if line.strip():
                        script += ["echo " + shlex.quote("$ " + line) + " >&2",
                                   shell_line(line)]
        environment = dict(os.environ, HOME=self.home.name, DISPLAY=self.x_server(),
                           QT_QPA_PLATFORM="xcb",
                           PATH=self.bin + os.pathsep + os.environ["PATH"],
                           ROVANTA_ROBOT_SIM=tool_path("ROVANTA_TEST_ROBOT_SIM"))
        environment.pop("ROVANTA_PORT", None)
        done = subprocess.run(["bash", "-c", "\n".join(script)], capture_output=True,
                              text=True, env=environment, timeout=300)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        if os.environ.get("ROVANTA_TEST_VERBOSE"):
            print(done.stdout + done.stderr)
        # The program ran three times: on robot-sim, in lockstep and on the "real" robot.
        self.assertEqual(done.stdout.count("done\n"), 3, done.stdout)
        self.assertIn("program: exit 0", done.stdout)
        with open(os.path.join(self.home.name, "first.png"), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertTrue(os.path.getsize(os.path.join(self.home.name, "first.csv")) > 0)
        # robot-sim got what the page's commands say.
        with open(os.path.join(self.home.name, "robot-sim.log")) as f:
            log = f.read()
        for said in ("| motor duty left 50 right 50", "| buzzer 440 Hz", "| buzzer 0 Hz",
                     '| LCD line 1 "Hello!"'):
            self.assertIn(said, log)


if __name__ == "__main__":
    unittest.main()
