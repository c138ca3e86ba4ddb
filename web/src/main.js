// SPDX-License-Identifier: GPL-3.0-or-later
// The page: the editor and the blocks, the world on the canvas, and Run and Stop,
// which start the editor's program in the worker and end it (a stopped worker is
// replaced by a fresh one).
import { Blockly, blocksToPython, createBlocks, loadBlocks, onBlocksChange, saveBlocks }
    from "./blocks.js";
import { createEditor, editorText, setEditorText } from "./editor.js";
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
