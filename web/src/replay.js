// SPDX-License-Identifier: GPL-3.0-or-later
// The replay: a run record opened in the page, read by the simulator's module as the
// desktop reads it; the robot at the slider's time and its path so far, on the
// record's world; a second record laid over it as a ghost; the record and the
// picture saved back.
import { loadSimulator, names } from "./simulator.js";
import { colours, drawWorld } from "./world-view.js";

const Margin = 20; // cm of plain floor around the paths, for a world that is not built in
const $ = (id) => document.getElementById(id);
const runs = { record: null, ghost: null };
let world = null;
let worldNote = "";

function say(text, error = false) {
    $("replay-message").textContent = text;
    $("replay-message").className = error ? "error" : "";
}

// What the module reads of a record's bytes, or its reason for refusing them.
async function readRun(name, bytes) {
    const sim = await loadSimulator();
    if (!sim)
        return { error: "This build of the page has no simulator to read records with." };
    const view = new sim.RecordView(bytes);
    const run = {
        name, bytes, error: view.error(), world: view.world(), seed: view.seed(),
        profile: view.profile(), step: view.sampleStep(), ending: view.ending(),
        samples: view.samples(),
    };
    view.delete();
    if (run.error)
        run.error = `${name}: ${run.error}`;
    return run;
}

async function worldOf(name) {
    const sim = await loadSimulator();
    if (!names(sim.worldNames()).includes(name))
        return null;
    const run = new sim.SimRun(name, "0", "ideal", 60);
    const geometry = JSON.parse(run.geometry());
    run.delete();
    return geometry;
}

// A plain floor that holds every path, for a world the page does not have.
function plainFloor() {
    let [width, depth] = [100, 100];
    for (const run of Object.values(runs).filter(Boolean)) {
        width = run.samples.x.reduce((most, x) => Math.max(most, x + Margin), width);
        depth = run.samples.y.reduce((most, y) => Math.max(most, y + Margin), depth);
    }
    return { width, depth, walls: [], boxes: [], lines: [] };
}

async function setWorld() {
    const posed = [runs.record, runs.ghost].find((run) => run?.samples.time.length);
    const name = posed?.world ?? "";
    world = name ? await worldOf(name) : null;
    worldNote = posed && !world
        ? `${name ? `The world ${name} is not built in` : "The record names no world"}: `
          + "the paths are drawn on a plain floor."
        : "";
    world ??= plainFloor();
}

// The last sample at or before `time`, or -1.
function sampleAt(run, time) {
    const times = run.samples.time;
    let [low, high] = [0, times.length];
    while (low < high) {
        const middle = (low + high) >> 1;
        if (times[middle] <= time)
            low = middle + 1;
        else
            high = middle;
    }
    return low - 1;
}

function shownRun(run, time, colour, pathColour) {
    const last = sampleAt(run, time);
    const { x, y, bearing } = run.samples;
    const path = [];
    for (let i = 0; i <= last; ++i)
        path.push([x[i], y[i]]);
    const pose = last >= 0 ? { x: x[last], y: y[last], bearing: bearing[last] } : null;
    return { path, pose, colour, pathColour };
}

function describe(run, ghost, time) {
    const item = document.createElement("li");
    const swatch = document.createElement("span");
    swatch.className = "swatch";
    swatch.style.background = ghost ? colours.ghost : colours.robot;
    // Where it ran: "oval, seed 0, typical".
    const made = [run.world, run.seed && `seed ${run.seed}`, run.profile].filter(Boolean);
    item.append(swatch, `${run.name}${ghost ? " (ghost)" : ""} (${made.join(", ")})`);
    const i = sampleAt(run, time);
    const { x, y, bearing, speed, leftDuty, rightDuty } = run.samples;
    if (!run.samples.time.length)
        item.append(": no pose (a real robot's record)");
    else if (i >= 0)
        item.append(`: x ${x[i].toFixed(1)} cm, y ${y[i].toFixed(1)} cm, bearing `
                    + `${bearing[i].toFixed(0)}°, speed ${speed[i].toFixed(1)} cm/s, `
                    + `duties ${leftDuty[i]} ${rightDuty[i]}`);
    if (!run.ending)
        item.append(" (no end row: the run may have gone on after it)");
    return item;
}

function draw() {
    const time = Number($("replay-time").value);
    $("replay-time-shown").textContent = `${time.toFixed(2)} s`;
    const shown = [];
    if (runs.ghost)
        shown.push(shownRun(runs.ghost, time, colours.ghost, colours.ghostPath));
    if (runs.record)
        shown.push(shownRun(runs.record, time, colours.robot, colours.path));
    const canvas = $("replay-canvas");
    drawWorld(canvas, world, null, shown);
    canvas.dataset.time = time;
    const legend = [];
    if (runs.record)
        legend.push(describe(runs.record, false, time));
    if (runs.ghost)
        legend.push(describe(runs.ghost, true, time));
    $("replay-legend").replaceChildren(...legend);
}

// Replays the record `bytes` (a Uint8Array) under `name`, as the record or as the ghost.
export async function replayRecord(name, bytes, which = "record") {
    const run = await readRun(name, bytes);
    if (run.error) {
        say(run.error, true);
        return;
    }
    runs[which] = run;
    await setWorld();
    const slider = $("replay-time");
    const ends = [runs.record, runs.ghost].filter(Boolean).map((r) => r.samples.time.at(-1) ?? 0);
    slider.max = Math.max(...ends);
    slider.step = runs.record?.step || runs.ghost?.step || 0.01;
    slider.disabled = false;
    $("replay-save-record").disabled = !runs.record;
    $("replay-save-picture").disabled = false;
    const other = runs.record && runs.ghost && runs.ghost.world !== runs.record.world
        ? ` The ghost ran in ${runs.ghost.world || "no world named"}, not ${runs.record.world}.`
        : "";
    say((worldNote + other).trim());
    draw();
    $("replay-canvas").dataset[which] = name;
}

async function open(file, which) {
    if (file)
        await replayRecord(file.name, new Uint8Array(await file.arrayBuffer()), which);
}

let saved = null;

function download(blob, name) {
    if (saved)
        URL.revokeObjectURL(saved);
    saved = URL.createObjectURL(blob);
    const link = document.createElement("a");
    link.href = saved;
    link.download = name;
    link.click();
}

export function startReplay() {
    $("replay-record").onchange = (event) => open(event.target.files[0], "record");
    $("replay-ghost").onchange = (event) => open(event.target.files[0], "ghost");
    $("replay-time").oninput = draw;
    $("replay-save-record").onclick = () =>
        download(new Blob([runs.record.bytes], { type: "text/csv" }), runs.record.name);
    $("replay-save-picture").onclick = () => {
        const name = (runs.record ?? runs.ghost).name.replace(/\.csv$/i, "") + ".png";
        $("replay-canvas").toBlob((blob) => download(blob, name), "image/png");
    };
}
