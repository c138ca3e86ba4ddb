// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the page's Python in Pyodide, loaded from the site's own files, and sends its
// output back line by line. Messages in: {type: "run", code, world}. Out: "ready",
// "output" {text, error}, "done" {ok}.
import { openRobot } from "./robot.js";

const post = (type, fields = {}) => self.postMessage({ type, ...fields });

const starting = (async () => {
    const { loadPyodide } = await import("./pyodide/pyodide.mjs");
    const pyodide = await loadPyodide({
        indexURL: new URL("./pyodide/", import.meta.url).href,
        stdout: (text) => post("output", { text }),
        stderr: (text) => post("output", { text, error: true }),
    });
    post("ready", { version: pyodide.version });
    return pyodide;
})();

// A Python error as the program's own: the frames of Pyodide's runner left out.
function programError(message) {
    const kept = [];
    let runner = false;
    for (const line of message.trimEnd().split("\n")) {
        if (line.startsWith("  File "))
            runner = line.startsWith('  File "/lib/');
        else if (!line.startsWith(" "))
            runner = false;
        if (!runner)
            kept.push(line);
    }
    return kept.join("\n");
}

async function run(code, world) {
    const pyodide = await starting;
    const robot = await openRobot({ world });
    if (robot) {
        const hello = "HELLO 1 57600";
        post("output", { text: `simulator (${world}): ${hello} -> ${robot.request(hello)}` });
        robot.close();
    } else {
        post("output", { text: "simulator: not in this build of the page", error: true });
    }
    try {
        await pyodide.runPythonAsync(code, { filename: "program.py" });
        post("done", { ok: true });
    } catch (error) {
        post("output", { text: programError(String(error.message || error)), error: true });
        post("done", { ok: false });
    }
}

starting.catch((error) => post("output", { text: `Python did not start: ${error}`, error: true }));
self.onmessage = (event) => {
    if (event.data.type === "run")
        run(event.data.code, event.data.world);
};
