// SPDX-License-Identifier: GPL-3.0-or-later
// The page: the editor and the blocks, the world on the canvas, and Run and Stop,
// which start the editor's program in the worker and end it (a stopped worker is
// replaced by a fresh one).
import { Blockly, blocksToPython, createBlocks, loadBlocks, onBlocksChange, saveBlocks }
    from "./blocks.js";
import { createEditor, editorText, setEditorText } from "./editor.js";
import { Ended, HangLimitS } from "./robot.js";
import { loadSimulator, names } from "./simulator.js";
import { drawWorld } from "./world-view.js";
import { download, fileNames, isBlockFile, keepProgram, keptProgram, store, stored, storageKeys }
    from "./keeping.js";
import { startReplay } from "./replay.js";

const $ = (id) => document.getElementById(id);
const editor = createEditor($("editor"), keptProgram(), keepProgram);
const blocks = createBlocks($("blocks"));
let worker = null;

function print(text, error = false) {
    const line = document.createElement("div");
    line.textContent = text;
    if (error)
        line.className = "error";
    $("output").append(line);
}

function setStatus(text, running) {
    $("status").textContent = text;
    $("run").disabled = running !== false;
    $("stop").disabled = running !== true;
}

function startWorker() {
    worker = new Worker("worker.js", { type: "module" });
    worker.onmessage = ({ data }) => {
        if (data.type === "ready")
            setStatus(`Python ${data.version} ready`, false);
        else if (data.type === "output")
            print(data.text, data.error);
        else if (data.type === "pose")
            showPose(data.pose);
        else if (data.type === "done")
            runEnded(data);
    };
    worker.onerror = (event) => print(`The worker failed: ${event.message}`, true);
    worker.postMessage({ type: "setup", ...run.shared });
}

async function showWorld() {
    const sim = await loadSimulator();
    if (!sim) {
        print("This build of the page has no simulator.", true);
        return;
    }
    const world = $("world").value;
    const simRun = new sim.SimRun(world, "0", "ideal", 60);
    view.geometry = JSON.parse(simRun.geometry());
    drawWorld($("canvas"), view.geometry, simRun.pose());
    simRun.delete();
    $("canvas").dataset.world = world;
}

async function fillWorlds() {
    const sim = await loadSimulator();
    const select = $("world");
    for (const name of sim ? names(sim.worldNames()) : []) {
        const option = document.createElement("option");
        option.textContent = name;
        select.append(option);
    }
    select.onchange = showWorld;
    fillProfiles(sim);
    await showWorld();
}

$("run").onclick = () => {
    $("output").replaceChildren();
    startRun();
    setStatus("Running", true);
    worker.postMessage({ type: "run", code: editorText(editor), world: $("world").value,
                         ...runSettings() });
};
$("stop").onclick = stopRun;
$("blocks-to-python").onclick = () => setEditorText(editor, blocksToPython(blocks));

// --- The run on the simulated robot ----------------------------------------------------
// Its seed, profile and time limit, as rovanta run takes them; the robot drawn at the
// latest pose the worker sent, once a frame; Stop as Ctrl+C (KeyboardInterrupt through
// Pyodide's interrupt buffer); the hang limit watched here, by the worker's count of
// robot calls; the summary and the record at the end.
const view = { geometry: null, pose: null, frame: 0 };
const run = {
    shared: { interrupt: new Int32Array(new SharedArrayBuffer(4)),
              control: new Int32Array(new SharedArrayBuffer(12)) },
    watch: 0, rearm: 0, record: null,
};

function fillProfiles(sim) {
    const select = $("profile");
    for (const name of sim ? names(sim.profileNames()) : []) {
        const option = document.createElement("option");
        option.textContent = name;
        option.selected = name === "typical";
        select.append(option);
    }
}

function runSettings() {
    return { seed: $("seed").value.trim() || "0", profile: $("profile").value || "typical",
             timeLimit: Number($("time-limit").value) > 0 ? Number($("time-limit").value) : 60 };
}

function showPose(pose) {
    view.pose = pose;
    if (!view.frame && view.geometry) {
        view.frame = requestAnimationFrame(() => {
            view.frame = 0;
            drawWorld($("canvas"), view.geometry, view.pose);
        });
    }
}

// Ends the program as Ctrl+C does, or as hung. A worker that does not end then, as a
// program that catches KeyboardInterrupt, is replaced by a fresh one at a second Stop
// (or the hang limit once more), and its run is lost.
function interrupt(how) {
    if (Atomics.load(run.shared.control, 1) !== Ended.no) {
        replaceWorker();
        return;
    }
    Atomics.store(run.shared.control, 1, how);
    Atomics.store(run.shared.interrupt, 0, 2); // SIGINT
    // Asked again while Pyodide has taken it but the program has not been interrupted:
    // an interrupt can be lost on its way.
    run.rearm = setInterval(() => {
        if (!Atomics.load(run.shared.control, 2) && !Atomics.load(run.shared.interrupt, 0))
            Atomics.store(run.shared.interrupt, 0, 2);
    }, 250);
}

function replaceWorker() {
    stopWatch();
    worker.terminate();
    print("Stopped: the program did not end, and its run is lost.", true);
    setStatus("Loading Python…", null);
    startWorker();
}

function stopRun() {
    interrupt(Ended.stop);
}

function startRun() {
    $("summary").textContent = "";
    $("download").disabled = true;
    Atomics.store(run.shared.control, 0, 0);
    Atomics.store(run.shared.control, 1, Ended.no);
    Atomics.store(run.shared.control, 2, 0);
    Atomics.store(run.shared.interrupt, 0, 0);
    let calls = -1;
    let since = performance.now();
    run.watch = setInterval(() => {
        const now = Atomics.load(run.shared.control, 0);
        if (now !== calls) {
            calls = now;
            since = performance.now();
        } else if (performance.now() - since >= HangLimitS * 1000) {
            since = performance.now();
            interrupt(Ended.hung);
        }
    }, 250);
}

function stopWatch() {
    clearInterval(run.watch);
    clearInterval(run.rearm);
}

function runEnded(data) {
    stopWatch();
    if (data.summary)
        $("summary").textContent = data.summary;
    run.record = data.record ?? null;
    $("download").disabled = run.record === null;
    if (data.stopped)
        print("Stopped.");
    setStatus(data.ok ? "Finished" : data.stopped ? "Stopped" : "Stopped by an error", false);
}

$("download").onclick = () => {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([run.record], { type: "text/csv" }));
    link.download = "run.csv";
    link.click();
    URL.revokeObjectURL(link.href);
};
// ---------------------------------------------------------------------------------------

// --- Keeping work: the blocks kept in the browser, and the files ---
// A block file that cannot be loaded leaves the workspace as it was.
function openBlocks(text) {
    const state = JSON.parse(text);
    const before = saveBlocks(blocks);
    try {
        loadBlocks(blocks, state);
    } catch (error) {
        loadBlocks(blocks, before);
        throw error;
    }
}

try {
    const kept = stored(storageKeys.blocks);
    if (kept)
        openBlocks(kept);
} catch (error) {
    print(`The blocks kept in this browser could not be opened: ${error.message}`, true);
}
onBlocksChange(blocks, () => store(storageKeys.blocks, JSON.stringify(saveBlocks(blocks))));

$("download-program").onclick = () =>
    download(fileNames.program, editorText(editor), "text/x-python");
$("download-blocks").onclick = () =>
    download(fileNames.blocks, JSON.stringify(saveBlocks(blocks), null, 2) + "\n",
             "application/json");
$("open-file").onchange = async () => {
    const input = $("open-file");
    const file = input.files[0];
    if (!file)
        return;
    const text = await file.text();
    try {
        if (isBlockFile(file.name))
            openBlocks(text);
        else
            setEditorText(editor, text);
    } catch (error) {
        print(`${file.name} is not a block file: ${error.message}`, true);
    }
    input.value = "";
};
// For the page's tests, which build blocks through Blockly's own API.
window.rovantaPage = { Blockly, blocks, editorText: () => editorText(editor),
                       setEditorText: (text) => setEditorText(editor, text) };
// --- end of keeping work ---

startWorker();
fillWorlds();

// The replay of run records (replay.js).
startReplay();
