#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The performance report's renderer on the stored sample of results in bench/sample:
the report renders whole, repeated runs merge into medians, and a figure or a callgrind
function that is missing stops the rendering instead of showing as zero."""

import copy
import glob
import json
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import render_report  # noqa: E402

TEMPLATE = os.path.join(HERE, "performance.md.in")
SAMPLE = sorted(glob.glob(os.path.join(HERE, "sample", "*.json")))


def load(name):
    with open(os.path.join(HERE, "sample", name), encoding="utf-8") as file:
        return json.load(file)


class RenderReportTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.folder.cleanup()

    # The sample with some files replaced: {file name: document}.
    def inputs(self, replaced):
        paths = [path for path in SAMPLE if os.path.basename(path) not in replaced]
        for name, document in replaced.items():
            path = os.path.join(self.folder.name, name)
            with open(path, "w", encoding="utf-8") as file:
                json.dump(document, file)
            paths.append(path)
        return paths

    def test_sample_renders_every_table_whole(self):
        text = render_report.render(TEMPLATE, SAMPLE)
        for heading in ("## Targets", "## Start-up and memory", "## Drive pad",
                        "## Click to the wire", "## Replies", "## Plain functions"):
            self.assertIn(heading, text)
        self.assertNotIn("readAll", text)
        self.assertNotRegex(text, r"\bnan\b|\binf\b|None \||\| None")
        # Every row of a table has as many cells as the table's header.
        cells = None
        for line in text.splitlines():
            if not line.startswith("|"):
                cells = None
                continue
            count = len(line.strip()[1:-1].split("|"))
            if cells is None:
                cells = count
            self.assertEqual(count, cells, line)

    def test_runs_merge_into_their_median_and_spread(self):
        window = load("window.1.json")
        runs = {}
        for run, factor in enumerate((1.0, 3.0, 2.0), start=1):
            document = copy.deepcopy(window)
            for entry in document["benchmarks"]:
                if entry["name"] == "pad_still_median_ns":
                    entry["value"] = 1000 * factor
            runs[f"window.{run}.json"] = document
        results = render_report.Results(self.inputs(runs))
        self.assertEqual(results.run_count("window"), 3)
        self.assertEqual(results.value("window", "pad_still_median_ns"), 2000)
        self.assertEqual(results.spread("window", "pad_still_median_ns"), (1000, 3000))

    def test_missing_callgrind_function_is_an_error(self):
        callgrind = load("callgrind.json")
        for dump in callgrind["benchmarks"]:
            if dump["name"] == "pad_still":
                dump["functions"] = [line for line in dump["functions"]
                                     if "QWidget::setGeometry" not in line[0]]
        with self.assertRaisesRegex(render_report.ReportError, "setGeometry"):
            render_report.render(TEMPLATE, self.inputs({"callgrind.json": callgrind}))

    # A figure just under or at its target shows in the targets' table and, when
    # missed, among the missed targets.
    def test_control_loop_figures_are_held_against_their_targets(self):
        loop_lf = "controlLoop/0/min_time:5.000/real_time_median"
        rows = {"allowed_share_percent": ("| Control loop through the client library",
                                          "- **Control loop, replies ending in LF:"),
                "cpu_share_of_wire_percent": ("| Client library's CPU time per control loop",
                                              "CPU per control loop, replies ending in LF:")}
        cases = [("allowed_share_percent", 94.94, "94.9%, **missed**"),
                 ("allowed_share_percent", 95.0, "95.0%, met"),
                 ("cpu_share_of_wire_percent", 2.0, "2.00%, **missed**"),
                 ("cpu_share_of_wire_percent", 1.994, "1.99%, met")]
        for field, share, result in cases:
            with self.subTest(field=field, share=share):
                client = load("client.json")
                for entry in client["benchmarks"]:
                    if entry["name"] == loop_lf:
                        entry[field] = share
                text = render_report.render(TEMPLATE, self.inputs({"client.json": client}))
                row_start, missed_text = rows[field]
                row = next(line for line in text.splitlines()
                           if line.startswith(row_start) and "ending in LF" in line)
                self.assertTrue(row.endswith(f"| {result} |"), row)
                self.assertEqual("missed" in result, missed_text in text)

    def test_missing_figure_is_an_error(self):
        window = load("window.1.json")
        window["benchmarks"] = [entry for entry in window["benchmarks"]
                                if entry["name"] != "reply_sonar_slot_ratio"]
        with self.assertRaisesRegex(render_report.ReportError, "reply_sonar_slot_ratio"):
            render_report.render(TEMPLATE, self.inputs({"window.1.json": window}))


if __name__ == "__main__":
    unittest.main()
