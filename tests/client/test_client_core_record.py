# SPDX-License-Identifier: GPL-3.0-or-later
"""The client library's core in the same process as the simulator (corerun's client
session, the browser edition's way) against the library over robot-sim's socket under
rovanta run: the same calls of a script return the same values and errors, and give the
same run record, byte for byte.

CTest sets ROVANTA_TEST_CORERUN, ROVANTA_TEST_ROVANTA, ROVANTA_TEST_ROBOT_SIM,
ROVANTA_TEST_CLIENT_CALLS (client_calls.cpp) and ROVANTA_TEST_CLIENT_SCRIPT."""
import os
import subprocess
import tempfile
import unittest

from toolpaths import tool_path

CORERUN = tool_path("ROVANTA_TEST_CORERUN")
ROVANTA = tool_path("ROVANTA_TEST_ROVANTA")
ROBOT_SIM = tool_path("ROVANTA_TEST_ROBOT_SIM")
CLIENT_CALLS = tool_path("ROVANTA_TEST_CLIENT_CALLS")
SCRIPT = os.environ["ROVANTA_TEST_CLIENT_SCRIPT"]


class ClientCoreRecordTest(unittest.TestCase):
    def test_in_process_session_equals_rovanta_run(self):
        with open(SCRIPT) as f:
            client = next(line.split() for line in f if line.startswith("client "))
        seed, world, seconds = client[1:4]
        profile = ["--profile", client[4]] if len(client) > 4 else []

        with open(SCRIPT, "rb") as f:
            session = subprocess.run([CORERUN], stdin=f, capture_output=True, timeout=120)
        self.assertEqual(session.returncode, 0, session.stderr.decode())
        header = session.stdout.index(b"# {")
        results, record = session.stdout[:header], session.stdout[header:]

        with tempfile.TemporaryDirectory() as folder:
            record_path = os.path.join(folder, "run.csv")
            results_path = os.path.join(folder, "results.txt")
            run = subprocess.run(
                [ROVANTA, "run", "--world", world, "--seed", seed, "--for", seconds]
                + profile + ["--record", record_path, "--", CLIENT_CALLS, SCRIPT,
                             results_path],
                capture_output=True, text=True, timeout=120,
                env=dict(os.environ, ROVANTA_ROBOT_SIM=ROBOT_SIM))
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            with open(results_path, "rb") as f:
                run_results = f.read()
            with open(record_path, "rb") as f:
                run_record = f.read()

        self.assertGreater(results.count(b"\n"), 100)
        self.assertIn(b"error OutOfRange", results)
        self.assertIn(b"error OpenFailed", results)
        self.assertEqual(run_results.decode(), results.decode())
        self.assertGreater(record.count(b",command,"), 100)
        self.assertEqual(run_record.decode(), record.decode())


if __name__ == "__main__":
    unittest.main()
