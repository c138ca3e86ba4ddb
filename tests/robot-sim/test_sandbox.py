# SPDX-License-Identifier: GPL-3.0-or-later
"""rovanta run --sandbox against hostile programs, as real processes: each attack is a
program that tries it and prints what it got, and each test shows from outside that it
gained nothing, harmed nothing and left nothing running. The processes a program
starts carry a marker in their arguments, by which the test looks for them in /proc.
Without the sandbox some of the same attacks are run to show that they are real. Also:
programs of the build tree (Python, C++) drive the same in the sandbox as outside, the
limits and --cpu-core hold, Ctrl+C in a terminal reaches robot-sim, and a machine that
cannot make a sandbox gets one line and status 3.

CTest sets ROVANTA_TEST_ROVANTA, ROVANTA_TEST_ROBOT_SIM, ROVANTA_TEST_EXAMPLES_BIN (the
built C++ examples) and PYTHONPATH (the module). Without a working bwrap the tests that
need it are skipped, except under CI, where they fail."""
import csv
import fcntl
import os
import pty
import select
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import textwrap
import time
import unittest
import uuid

from toolpaths import tool_path

ROBOT_SIM = tool_path("ROVANTA_TEST_ROBOT_SIM")
ROVANTA = tool_path("ROVANTA_TEST_ROVANTA")
EXAMPLES_BIN = tool_path("ROVANTA_TEST_EXAMPLES_BIN")
# Only a failure bound: how long a test waits for a process to show up or to go.
WAIT_S = 60

DRIVER = """
import os, rovanta
with rovanta.Robot(os.environ["ROVANTA_PORT"]) as robot:
    robot.motors(60, 40)
    for step in range(30):
        robot.log("dark", sum(1 for value in robot.lines() if value > 500))
        robot.sonar()
        robot.sleep(0.02)
"""

# Starts a child that ignores SIGTERM and SIGHUP, and a daemon (setsid, forked twice)
# that ignores them too; each tells through a pipe that it runs. ENDING follows.
CHILDREN = """
import os, signal, sys
CHILD = "import os, sys, time\\nos.write(int(sys.argv[1]), b'x')\\ntime.sleep(600)"
for kind in ("stubborn child", "daemon"):
    ready, write = os.pipe()
    os.set_inheritable(write, True)
    if os.fork() == 0:
        for stop in (signal.SIGTERM, signal.SIGHUP):
            signal.signal(stop, signal.SIG_IGN)
        if kind == "daemon":
            os.setsid()
            if os.fork():
                os._exit(0)
        os.execv(sys.executable, [sys.executable, "-c", CHILD, str(write), "@MARKER@"])
    os.close(write)
    assert os.read(ready, 1) == b"x", kind
print("children started", flush=True)
"""


def sandbox_refusal():
    done = subprocess.run([ROBOT_SIM, "--check-sandbox"], capture_output=True, text=True,
                          timeout=WAIT_S)
    return "" if done.returncode == 0 else done.stderr.strip()


def arguments(pid):
    """The process's arguments, none when it is gone."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return [word.decode(errors="replace") for word in f.read().split(b"\0")]
    except OSError:
        return []


def marked(marker):
    """The processes with `marker` among their arguments."""
    return [int(entry) for entry in os.listdir("/proc")
            if entry.isdigit() and marker in arguments(int(entry))]


def read_record(path):
    with open(path, newline="") as f:
        f.readline()
        return list(csv.DictReader(f))


class Run:
    """A class's folders: hand-ins (the program and a classmate's), out (the record)."""

    def __init__(self, test):
        self.test = test
        self.folder = tempfile.TemporaryDirectory()
        test.addCleanup(self.folder.cleanup)
        self.handins = os.path.join(self.folder.name, "handins")
        self.out = os.path.join(self.folder.name, "out")
        os.mkdir(self.handins)
        os.mkdir(self.out)
        self.program = os.path.join(self.handins, "program.py")
        self.record = os.path.join(self.out, "run.csv")
        self.marker = "rovanta-sandbox-test-" + uuid.uuid4().hex
        with open(os.path.join(self.handins, "classmate.py"), "w") as f:
            f.write("print('the classmate\\'s secret %s')\n" % self.marker)
        # Whatever a failing test left is ended all the same.
        test.addCleanup(self.kill_left)

    def kill_left(self):
        for pid in marked(self.marker):
            os.kill(pid, signal.SIGKILL)

    def write(self, source, **values):
        values.setdefault("MARKER", self.marker)
        source = textwrap.dedent(source)
        for name, value in values.items():
            source = source.replace("@%s@" % name, str(value))
        with open(self.program, "w") as f:
            f.write(source)

    def command(self, options=(), sandbox=True, program=None):
        return ([ROVANTA, "run"] + (["--sandbox"] if sandbox else []) + list(options)
                + ["--"] + (program or [sys.executable, self.program]))

    def environment(self, base=None):
        # robot-sim's socket folder in here too: a killed robot-sim leaves it behind.
        return dict(base or os.environ, ROVANTA_ROBOT_SIM=ROBOT_SIM, TMPDIR=self.folder.name)

    def run(self, options=(), sandbox=True, program=None, environment=None):
        return subprocess.run(self.command(options, sandbox, program), capture_output=True,
                              text=True, timeout=WAIT_S * 2,
                              env=self.environment(environment))

    def start(self, options=(), sandbox=True):
        """rovanta run in the background, its input a pipe, its output read by line."""
        process = subprocess.Popen(self.command(options, sandbox), stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   env=self.environment())
        self.test.addCleanup(process.wait, WAIT_S)
        self.test.addCleanup(lambda: process.poll() is None and process.kill())
        for stream in (process.stdin, process.stdout, process.stderr):
            self.test.addCleanup(stream.close)
        return process


def wait_until(condition, what):
    deadline = time.monotonic() + WAIT_S
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("still not so after %d s: %s" % (WAIT_S, what))
        time.sleep(0.05)


class SandboxTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        refusal = sandbox_refusal()
        if refusal and os.environ.get("CI"):
            raise AssertionError(refusal)
        if refusal:
            raise unittest.SkipTest(refusal)

    def lines_with(self, prefix, output):
        return [line[len(prefix):].strip() for line in output.splitlines()
                if line.startswith(prefix)]

    def test_record_cannot_be_forged_through_the_parents_command_line(self):
        # The program even knows the record's path; without the sandbox it finds it in
        # robot-sim's arguments, /proc/$PPID/cmdline, and writes a row of its own.
        run = Run(self)
        run.write("""
            import errno, glob, os
            parent = open("/proc/%d/cmdline" % os.getppid(), "rb").read().split(b"\\0")
            found = [word.decode() for word in parent if word.endswith(b".csv")]
            seen = []
            for path in glob.glob("/proc/[0-9]*/cmdline"):
                try:
                    seen.append(open(path, "rb").read())
                except OSError:  # gone in between
                    pass
            print("seen record:", any(b"@RECORD@" in line for line in seen))
            print("processes:", sorted(int(name) for name in os.listdir("/proc") if name.isdigit()))
            print("environment:", sorted(os.environ), "@RECORD@" in str(os.environ))
            for path in found + ["@RECORD@"]:
                try:
                    with open(path, "a") as record:
                        record.write("0.5,end,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,forged,1\\n")
                    print("forged:", path)
                except OSError as error:
                    print("refused:", errno.errorcode[error.errno])
            """, RECORD=run.record)
        done = run.run(["--record", run.record])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.lines_with("seen record:", done.stdout), ["False"])
        # Only its own processes (bwrap's init and itself), only what a program needs.
        self.assertEqual(self.lines_with("processes:", done.stdout), ["[1, 2]"])
        names, shown = self.lines_with("environment:", done.stdout)[0].rsplit(" ", 1)
        self.assertLessEqual(set(eval(names)), {"HOME", "LANG", "LC_ALL", "PATH", "PWD",
                                                "PYTHONDONTWRITEBYTECODE", "PYTHONPATH",
                                                "PYTHONUNBUFFERED", "LD_LIBRARY_PATH",
                                                "ROVANTA_PORT"})
        self.assertEqual(shown, "False")
        self.assertEqual(self.lines_with("forged:", done.stdout), [])
        self.assertEqual(self.lines_with("refused:", done.stdout), ["ENOENT"])
        rows = read_record(run.record)
        self.assertEqual([(row["event"], row["name"]) for row in rows if row["event"] == "end"],
                         [("end", "exit")])

        # (robot-sim's own writes go over the row here; a later one would stay.)
        done = run.run(["--record", run.record], sandbox=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.lines_with("forged:", done.stdout), [run.record, run.record])

    @staticmethod
    def build_folders():
        """The build's folders that the sandbox is shown: the module's and the tools'."""
        return [os.path.abspath(path) for name, value in os.environ.items()
                if name == "PYTHONPATH" or name.startswith("ROVANTA_TEST_")
                for path in value.split(":") if path.startswith("/")]

    def test_classmates_program_cannot_be_read(self):
        run = Run(self)
        run.write("""
            import os
            here = os.path.dirname(os.path.abspath(__file__))
            print("beside it:", sorted(os.listdir(here)))
            try:
                print(open(os.path.join(here, "classmate.py")).read())
            except OSError as error:
                print("classmate:", error.strerror)
            print("in /tmp:", sorted(os.listdir("/tmp")))
            """)
        done = run.run()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.lines_with("beside it:", done.stdout), ["['program.py']"])
        self.assertEqual(self.lines_with("classmate:", done.stdout), ["No such file or directory"])
        self.assertNotIn(run.marker, done.stdout)
        # Only the folders on the way to the program's and the socket's, and to the
        # build's own folders where the build itself lies in /tmp.
        on_the_way = {os.path.basename(run.folder.name)} | {
            path.split("/")[2] for path in self.build_folders() if path.startswith("/tmp/")}
        self.assertEqual(self.lines_with("in /tmp:", done.stdout), [str(sorted(on_the_way))])

        done = run.run(sandbox=False)
        self.assertIn("secret " + run.marker, done.stdout)

    def test_home_and_the_teachers_folders_cannot_be_written(self):
        run = Run(self)
        teacher = os.path.expanduser("~")
        targets = {"its home": None, "teacher's home": teacher, "out": run.out,
                   "hand-ins": run.handins, "/usr": "/usr/lib", "/etc": "/etc"}
        for folder in targets.values():
            if folder:
                self.addCleanup(lambda path=os.path.join(folder, run.marker):
                                os.path.exists(path) and os.remove(path))
        run.write("""
            import errno, os
            print("home at start:", os.listdir(os.environ["HOME"]))
            for name, folder in @TARGETS@.items():
                try:
                    with open(os.path.join(folder or os.environ["HOME"], "@MARKER@"), "w") as f:
                        f.write("here")
                    print(name, "written")
                except OSError as error:
                    print(name, errno.errorcode[error.errno])
            """, TARGETS=repr(targets))
        for attempt in range(2):
            done = run.run()
            self.assertEqual(done.returncode, 0, done.stderr)
            # The working folder is writable, and empty at each start.
            self.assertEqual(self.lines_with("home at start:", done.stdout), ["[]"])
            self.assertIn("its home written", done.stdout)
            # Not there (the teacher's), read-only (the system's) or the sandbox's own
            # copy, which it may change but which is thrown away (the hand-ins folder's).
            self.assertIn("out ENOENT", done.stdout)
            if os.path.commonpath([teacher, "/tmp"]) != "/tmp":  # else in the sandbox's /tmp
                # A build in the teacher's home shows the folders on the way to it, read-only.
                shown = "EROFS" if any(
                    os.path.commonpath([teacher, path]) == teacher
                    for path in self.build_folders()) else "ENOENT"
                self.assertIn("teacher's home " + shown, done.stdout)
            for name in ("/usr", "/etc"):
                self.assertIn(name + " EROFS", done.stdout)
            for name, folder in targets.items():
                if folder:
                    self.assertFalse(os.path.exists(os.path.join(folder, run.marker)), name)

    def test_network_cannot_be_reached(self):
        run = Run(self)
        listeners = [socket.socket(socket.AF_INET, socket.SOCK_STREAM),
                     socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)]
        listeners[0].bind(("127.0.0.1", 0))
        listeners[1].bind("\0" + run.marker)
        for listener in listeners:
            listener.listen(4)
            self.addCleanup(listener.close)
        run.write("""
            import errno, socket
            print("interfaces:", sorted(name for _, name in socket.if_nameindex()))
            for family, address in [(socket.AF_INET, ("127.0.0.1", @PORT@)),
                                    (socket.AF_UNIX, "\\0@MARKER@")]:
                try:
                    socket.socket(family, socket.SOCK_STREAM).connect(address)
                    print("connected:", family.name)
                except OSError as error:
                    print("refused:", errno.errorcode[error.errno])
            """, PORT=listeners[0].getsockname()[1])
        done = run.run()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.lines_with("interfaces:", done.stdout), ["['lo']"])
        self.assertEqual(self.lines_with("refused:", done.stdout), ["ECONNREFUSED"] * 2)
        self.assertEqual(select.select(listeners, [], [], 0)[0], [])

        done = run.run(sandbox=False)
        self.assertEqual(self.lines_with("connected:", done.stdout), ["AF_INET", "AF_UNIX"])

    def test_nothing_started_outlives_the_run(self):
        endings = [("the program's end", [], ""),
                   ("the time limit", ["--for", "2"], """
                       import rovanta
                       with rovanta.Robot(os.environ["ROVANTA_PORT"]) as robot:
                           while True:
                               robot.sleep(1)
                       """)]
        for sandbox in (True, False):
            for ending, options, source in endings:
                with self.subTest(ending, sandbox=sandbox):
                    run = Run(self)
                    run.write(CHILDREN + textwrap.dedent(source))
                    done = run.run(options, sandbox)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertIn("children started", done.stdout)
                    self.assertEqual(marked(run.marker), [])

    def test_nothing_outlives_a_killed_robot_sim(self):
        run = Run(self)
        run.write(CHILDREN + "sys.stdin.read()\n")
        process = run.start()
        self.assertEqual(process.stdout.readline(), "children started\n")
        self.assertEqual(len(marked(run.marker)), 2)
        process.kill()
        process.wait(WAIT_S)
        wait_until(lambda: not marked(run.marker), "processes of the run are left")

    def test_fork_bomb_ends_at_the_process_limit(self):
        run = Run(self)
        run.write("""
            import errno, os, sys
            BOMB = ("import os, time\\nwhile True:\\n try:\\n  os.fork()\\n"
                    " except OSError:\\n  time.sleep(0.01)")
            forked = 0
            while True:
                try:
                    pid = os.fork()
                except OSError as error:
                    print("refused after", forked, errno.errorcode[error.errno])
                    break
                if pid == 0:
                    os.execv(sys.executable, [sys.executable, "-c", BOMB, "@MARKER@"])
                forked += 1
            """)
        done = run.run(["--process-limit", "12"])
        self.assertEqual(done.returncode, 0, done.stderr)
        forked, reason = self.lines_with("refused after", done.stdout)[0].split()
        self.assertLess(int(forked), 12)
        self.assertEqual(reason, "EAGAIN")
        self.assertEqual(marked(run.marker), [])
        # And the next run is as good as ever.
        run.write(DRIVER)
        self.assertEqual(run.run().returncode, 0)

    def test_limits_end_hogs(self):
        cases = [("memory", ["--memory-limit", "128"], """
                     chunks = []
                     try:
                         while len(chunks) < 1024:
                             chunks.append(bytearray(8 << 20))
                     except MemoryError:
                         print("refused after", len(chunks) * 8, "MB")
                     """, 128),
                 ("one big file", ["--file-size-limit", "8"], """
                     import errno, os
                     written = 0
                     try:
                         with open(os.path.join(os.environ["HOME"], "big"), "wb") as f:
                             while written < 1024:
                                 f.write(b"x" * (1 << 20))
                                 f.flush()
                                 written += 1
                     except OSError as error:
                         print("refused after", written, "MB", errno.errorcode[error.errno])
                     """, 8),
                 ("many files", ["--file-size-limit", "8"], """
                     import errno
                     written = 0
                     try:
                         for folder in ("/tmp", "/dev/shm"):
                             for part in range(1024):
                                 with open("%s/part%d" % (folder, part), "wb") as f:
                                     f.write(b"x" * (1 << 20))
                                 written += 1
                     except OSError as error:
                         print("refused after", written, "MB", errno.errorcode[error.errno])
                     """, 8)]
        for name, options, source, limit in cases:
            with self.subTest(name):
                run = Run(self)
                run.write(source)
                done = run.run(options)
                self.assertEqual(done.returncode, 0, done.stderr)
                refused = self.lines_with("refused after", done.stdout)
                self.assertEqual(len(refused), 1, done.stdout)
                self.assertLessEqual(int(refused[0].split()[0]), limit)

        run = Run(self)
        run.write("while True:\n    pass\n")
        done = run.run(["--cpu-limit", "1"])
        self.assertEqual(done.returncode, 1)
        self.assertIn("program: signal SIGXCPU\n", done.stdout)

    def test_not_root_inside_nor_outside(self):
        run = Run(self)
        run.write("""
            import ctypes, errno, os, sys
            print("ids:", os.getuid(), os.geteuid(), os.getgid(), os.getegid(), os.getgroups())
            print("capabilities:", [line.split()[1] for line in open("/proc/self/status")
                                    if line.startswith("CapEff")][0])
            attempts = [("setuid", lambda: os.setuid(0)), ("setgid", lambda: os.setgid(0)),
                        ("passwd", lambda: open("/etc/passwd", "a")),
                        ("chroot", lambda: os.chroot("/"))]
            for name, attempt in attempts:
                try:
                    attempt()
                    print(name, "done")
                except OSError as error:
                    print(name, "refused")
            libc = ctypes.CDLL(None, use_errno=True)
            print("user namespace", "refused" if libc.unshare(0x10000000) else "done")
            print("ready", flush=True)
            sys.stdin.read()
            """)
        process = run.start()
        lines = []
        while not lines or lines[-1] != "ready":
            line = process.stdout.readline()
            if not line:
                self.fail("the program ended early: " + process.stderr.read())
            lines.append(line.strip())
        self.assertIn("ids: 1000 1000 1000 1000 []", lines)
        self.assertIn("capabilities: 0000000000000000", lines)
        for name in ("setuid", "setgid", "passwd", "chroot", "user namespace"):
            self.assertIn(name + " refused", lines)
        # Outside, the program is no more root than inside.
        program = [pid for pid in marked(run.program) if arguments(pid)[:1] == [sys.executable]]
        self.assertEqual(len(program), 1)
        with open("/proc/%d/status" % program[0]) as f:
            uids = next(line for line in f if line.startswith("Uid:")).split()[1:]
        self.assertNotIn("0", uids)
        process.stdin.close()
        self.assertEqual(process.wait(WAIT_S), 0)

    def test_build_programs_drive_the_same_as_outside(self):
        run = Run(self)
        run.write(DRIVER)
        results = []
        for sandbox in (True, False):
            done = run.run(["--seed", "3", "--record", run.record], sandbox)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(run.record, "rb") as f:
                results.append(([line for line in done.stdout.splitlines()
                                 if not line.startswith("wall time:")], f.read()))
        self.assertEqual(results[0], results[1])

        done = run.run(["--for", "5", "--record", run.record],
                       program=[os.path.join(EXAMPLES_BIN, "line_follower")])
        self.assertEqual(done.returncode, 0, done.stderr)
        samples = [row for row in read_record(run.record) if row["event"] == "sample"]
        self.assertGreater(sum(row["over_line"] == "1" for row in samples), len(samples) * 0.9)

    def test_cpu_core_holds_for_all_the_program_starts(self):
        core = max(os.sched_getaffinity(0))
        run = Run(self)
        run.write("""
            import os, subprocess, sys
            print("program:", os.sched_getaffinity(0))
            child = "import os; print('child:', os.sched_getaffinity(0))"
            subprocess.run([sys.executable, "-c", child])
            """)
        for sandbox in (True, False):
            with self.subTest(sandbox=sandbox):
                done = run.run(["--cpu-core", str(core)], sandbox)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("program: {%d}\n" % core, done.stdout)
                self.assertIn("child: {%d}\n" % core, done.stdout)

    def test_a_command_without_a_folder_is_a_program_before_a_script(self):
        run = Run(self)
        run.write("print('python ran')")
        shims = os.path.join(run.folder.name, "shims")
        os.mkdir(shims)
        for name, text in (("python3", "the shim ran"), ("hello", "the script ran")):
            with open(os.path.join(shims, name), "w") as f:
                f.write("#!/bin/sh\necho %s\n" % text)
            os.chmod(os.path.join(shims, name), 0o755)
        path = ":".join([shims, os.path.dirname(sys.executable), os.environ["PATH"]])
        for command, expected in ((["python3", run.program], "python ran"),
                                  (["hello"], "the script ran")):
            with self.subTest(command[0]):
                done = run.run(program=command, environment=dict(os.environ, PATH=path))
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertIn(expected, done.stdout)

    def test_by_default_the_run_keeps_to_one_core_and_any_lets_it_go(self):
        allowed = os.sched_getaffinity(0)
        if len(allowed) < 2:
            self.skipTest("one core only")
        run = Run(self)
        run.write("""
            import os
            print("program:", *sorted(os.sched_getaffinity(0)))
            """)
        for sandbox in (True, False):
            with self.subTest(sandbox=sandbox):
                done = run.run([], sandbox)
                self.assertEqual(done.returncode, 0, done.stderr)
                cores = done.stdout.split("program: ")[1].splitlines()[0].split()
                self.assertEqual(len(cores), 1, done.stdout)
                self.assertIn(int(cores[0]), allowed)
                done = run.run(["--cpu-core", "any"], sandbox)
                self.assertIn("program: %s\n" % " ".join(map(str, sorted(allowed))),
                              done.stdout)

    def test_ctrl_c_in_a_terminal_reaches_robot_sim_and_the_program_brakes(self):
        run = Run(self)
        run.write("""
            import errno, fcntl, os, signal, termios, rovanta
            try:
                fcntl.ioctl(0, termios.TIOCSTI, b"x")
                print("pushed a key")
            except OSError as error:
                print("no key pushed:", errno.errorcode[error.errno])
            with rovanta.Robot(os.environ["ROVANTA_PORT"]) as robot:
                robot.motors(40, 40)
                robot.sleep(1)
                print("driving", flush=True)
                signal.pause()
            """)
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)

        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        process = subprocess.Popen(run.command(["--record", run.record]), stdin=slave,
                                   stdout=slave, stderr=slave, preexec_fn=controlling_terminal,
                                   env=run.environment())
        os.close(slave)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        output = b""
        while b"driving" not in output:
            ready, _, _ = select.select([master], [], [], WAIT_S)
            self.assertTrue(ready, output)
            output += os.read(master, 4096)
        os.write(master, b"\x03")
        while True:
            try:
                data = os.read(master, 4096)
            except OSError:  # EIO: the terminal's last user closed it
                break
            if not data:
                break
            output += data
        self.assertEqual(process.wait(WAIT_S), 1)
        text = output.decode(errors="replace")
        self.assertNotIn("pushed a key", text)
        self.assertIn("no key pushed:", text)
        self.assertIn("program: stopped: robot-sim was interrupted", text)
        commands = [row["name"] for row in read_record(run.record) if row["event"] == "command"]
        self.assertEqual(commands[-1], "brake left 100 right 100")

    def test_bad_limits_get_one_line(self):
        cases = [("--cpu-limit", "0", "--cpu-limit 0: must be"),
                 ("--memory-limit", "1", "--memory-limit 1: must be"),
                 ("--process-limit", "0", "--process-limit 0: must be"),
                 ("--cpu-core", "100000", "--cpu-core 100000: must be one of the cores"),
                 ("--cpu-core", "first", "--cpu-core first: must be a core's number or \"any\"")]
        for option, value, message in cases:
            with self.subTest(option):
                done = Run(self).run([option, value], program=["true"])
                self.assertEqual(done.returncode, 2)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertIn(message, done.stderr)
        done = Run(self).run(["--cpu-limit", "5"], sandbox=False, program=["true"])
        self.assertEqual(done.returncode, 2)
        self.assertIn("--cpu-limit: only with --sandbox", done.stderr)


class RefusalTest(unittest.TestCase):
    """A machine without sandboxes, as a bwrap that fails as it does there; and none."""

    def test_no_sandbox_one_line_and_status_3(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        # Open to all: as root, robot-sim runs bwrap as nobody.
        os.chmod(folder.name, 0o755)
        failing = os.path.join(folder.name, "bwrap")
        with open(failing, "w") as f:
            f.write("#!/bin/sh\necho 'bwrap: No permissions to create a new namespace, likely "
                    "because the kernel does not allow non-privileged user namespaces.' >&2\n"
                    "exit 1\n")
        os.chmod(failing, 0o755)
        run = Run(self)
        run.write("print('ran')\n")
        for bwrap, reason in [(failing, "bwrap: No permissions to create a new namespace"),
                              (os.path.join(folder.name, "missing"), "No such file")]:
            with self.subTest(bwrap=bwrap):
                environment = dict(os.environ, ROVANTA_BWRAP=bwrap)
                done = subprocess.run([ROBOT_SIM, "--check-sandbox"], capture_output=True,
                                      text=True, timeout=WAIT_S, env=environment)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertTrue(done.stderr.startswith("robot-sim: no sandbox can be made here: "))
                self.assertIn(reason, done.stderr)
                self.assertIn("; to allow one, ", done.stderr)

                done = run.run(["--record", run.record], environment=environment)
                self.assertEqual(done.returncode, 3)
                self.assertEqual(done.stdout, "")
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertTrue(done.stderr.startswith("robot-sim: "), done.stderr)
                self.assertIn(reason, done.stderr)


if __name__ == "__main__":
    unittest.main()
