// SPDX-License-Identifier: GPL-3.0-or-later
// The page: the editor and the blocks, the world on the canvas, and Run and Stop,
// which start the editor's program in the worker and end it (a stopped worker is
// replaced by a fresh one).
import { blocksToPython, createBlocks } from "./blocks.js";
import { createEditor, editorText, setEditorText } from "./editor.js";
import { loadSimulator, names } from "./simulator.js";
import { drawWorld } from "./world-view.js";
import { startReplay } from "./replay.js";

const $ = (id) => document.getElementById(id);
const editor = createEditor($("editor"));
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
        else if (data.type === "done")
            setStatus(data.ok ? "Finished" : "Stopped by an error", false);
    };
    worker.onerror = (event) => print(`The worker failed: ${event.message}`, true);
}

async function showWorld() {
    const sim = await loadSimulator();
    if (!sim) {
        print("This build of the page has no simulator.", true);
        return;
    }
    const world = $("world").value;
    const run = new sim.SimRun(world, "0", "ideal", 60);
    drawWorld($("canvas"), JSON.parse(run.geometry()), run.pose());
    run.delete();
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
    await showWorld();
}

$("run").onclick = () => {
    $("output").replaceChildren();
    setStatus("Running", true);
    worker.postMessage({ type: "run", code: editorText(editor), world: $("world").value });
};
$("stop").onclick = () => {
    worker.terminate();
    print("Stopped.");
    setStatus("Loading Python…", null);
    startWorker();
};
$("blocks-to-python").onclick = () => setEditorText(editor, blocksToPython(blocks));

startWorker();
fillWorlds();

// The replay of run records (replay.js).
startReplay();
