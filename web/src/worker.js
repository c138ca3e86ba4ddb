// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the page's Python in Pyodide, loaded from the site's own files, against the
// page's simulated robot, and sends its output back line by line. The package rovanta
// is the desktop's own python/rovanta/__init__.py over web/python/_core.py, put into
// Pyodide's file system as the build copied them into the site.
// Messages in: {type: "setup", interrupt, control} (shared Int32Arrays: Pyodide's
// interrupt buffer, and [robot calls so far, how the page ended the run, 1 once the
// program was interrupted]); {type: "run", code, world, seed, profile, timeLimit}.
// Out: "ready", "output" {text, error}, "pose" {pose}, "done" {ok, stopped, summary,
// record}.
import { Ended, HangLimitS, robotModule } from "./robot.js";
import { loadSimulator } from "./simulator.js";

const post = (type, fields = {}) => self.postMessage({ type, ...fields });

let shared = null;
let current = null; // the SimRun of the program running
let robots = null;
let lastPose = 0;

// The program as python3 runs it: its exit status or signal, its uncaught error told
// with its own frames, and the program's end braking the robots still open.
const runnerSource = `
import os, signal, sys, traceback

def _page_run(code, port, hung, interrupted):
    # Stop as Ctrl+C: one KeyboardInterrupt, however often the page asks.
    def on_interrupt(number, frame):
        if not interrupted():
            raise KeyboardInterrupt
    signal.signal(signal.SIGINT, on_interrupt)
    os.environ["ROVANTA_PORT"] = port
    sys.argv = ["program.py"]
    with open("program.py", "w") as file:
        file.write(code)
    main = {"__name__": "__main__", "__file__": "program.py", "__builtins__": __builtins__}
    status = ("exit", "0")
    try:
        exec(compile(code, "program.py", "exec"), main)
    except SystemExit as exit:
        if exit.code is None or isinstance(exit.code, int):
            status = ("exit", str((exit.code or 0) & 255))
        else:
            print(exit.code, file=sys.stderr)
            status = ("exit", "1")
    except BaseException as error:
        if type(error).__name__ == "_RunEnded" or hung():
            status = None
        else:
            shown = traceback.TracebackException(type(error), error, error.__traceback__.tb_next)
            # The frames of the page's _core are where the desktop's compiled one has none.
            shown.stack[:] = [frame for frame in shown.stack
                              if not frame.filename.endswith("rovanta/_core.py")]
            print("".join(shown.format()), end="", file=sys.stderr)
            status = ("signal", "SIGINT") if isinstance(error, KeyboardInterrupt) else ("exit", "1")
    if "rovanta._core" in sys.modules:
        sys.modules["rovanta._core"]._stop_all()
    # The next program imports them afresh, as a new process would.
    for name in [name for name in sys.modules if name.split(".")[0] == "rovanta"]:
        del sys.modules[name]
    sys.stdout.flush()
    sys.stderr.flush()
    return status
`;

async function installPackage(pyodide) {
    const folder = pyodide.runPython("import sysconfig; sysconfig.get_paths()['purelib']")
                   + "/rovanta";
    pyodide.FS.mkdirTree(folder);
    for (const name of ["__init__.py", "_core.py"]) {
        const answer = await fetch(new URL(`./rovanta/${name}`, import.meta.url));
        pyodide.FS.writeFile(`${folder}/${name}`, await answer.text());
    }
}

const starting = (async () => {
    const { loadPyodide } = await import("./pyodide/pyodide.mjs");
    const pyodide = await loadPyodide({
        indexURL: new URL("./pyodide/", import.meta.url).href,
        stdout: (text) => post("output", { text }),
        stderr: (text) => post("output", { text, error: true }),
    });
    const sim = await loadSimulator();
    if (sim) {
        await installPackage(pyodide);
        robots = robotModule(sim, () => current, () => {
            Atomics.add(shared.control, 0, 1);
            if (performance.now() - lastPose > 30)
                postPose();
        });
        pyodide.registerJsModule("_rovanta_page", robots.module);
    }
    pyodide.runPython(runnerSource);
    post("ready", { version: pyodide.version });
    return { pyodide, sim };
})();

function postPose() {
    lastPose = performance.now();
    post("pose", { pose: current.pose() });
}

// The program's end as [how, value] for the record's end row; null when the page or
// the time limit ended it.
function runProgram(pyodide, code, port) {
    const hung = () => Atomics.load(shared.control, 1) === Ended.hung;
    const interrupted = () => Atomics.exchange(shared.control, 2, 1) === 1;
    const runner = pyodide.globals.get("_page_run");
    try {
        const result = runner(code, port, hung, interrupted);
        const status = result ? result.toJs() : null;
        result?.destroy();
        return status;
    } catch (error) {
        post("output", { text: String(error.message || error), error: true });
        return ["exit", "1"];
    } finally {
        runner.destroy();
    }
}

async function run({ code, world, seed, profile, timeLimit }) {
    const { pyodide, sim } = await starting;
    pyodide.setInterruptBuffer(shared.interrupt);
    if (!sim) {
        post("output", { text: "This build of the page has no simulator.", error: true });
        const [how, value] = runProgram(pyodide, code, "") || [];
        post("done", { ok: how === "exit" && value === "0",
                       stopped: Atomics.load(shared.control, 1) === Ended.stop });
        return;
    }
    current = new sim.SimRun(world, String(seed), profile, timeLimit);
    if (current.error()) {
        post("output", { text: current.error(), error: true });
        current.delete();
        current = null;
        post("done", { ok: false });
        return;
    }
    const started = performance.now();
    let [how, value] = runProgram(pyodide, code, sim.PORT) || ["exit", "1"];
    if (current.timeLimitReached())
        [how, value] = ["time limit", String(timeLimit)];
    else if (Atomics.load(shared.control, 1) === Ended.hung)
        [how, value] = ["hung", String(HangLimitS)];
    current.end(how, value);
    postPose();
    const wall = ((performance.now() - started) / 1000).toFixed(3);
    post("done", { ok: how === "time limit" || (how === "exit" && value === "0"),
                   stopped: Atomics.load(shared.control, 1) === Ended.stop,
                   summary: current.summary(how, value) + `wall time: ${wall} s\n`,
                   record: current.record() });
    robots.release();
    current.delete();
    current = null;
}

starting.catch((error) => post("output", { text: `Python did not start: ${error}`, error: true }));
self.onmessage = ({ data }) => {
    if (data.type === "setup")
        shared = data;
    else if (data.type === "run")
        run(data);
};
