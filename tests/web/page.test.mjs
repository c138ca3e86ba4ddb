// SPDX-License-Identifier: GPL-3.0-or-later
// The browser edition in Debian's headless chromium, served by "rovanta web" (which
// serves the site's files alone, with their types and the isolation headers): the page
// loads with no console error and asks nothing of any other origin; Python typed into
// the editor runs in the worker, and Stop ends a
// program that never ends; a block dragged from the toolbox becomes Python in the
// editor; block programs make whole programs' Python, which compiles; the program and
// the blocks are kept across a reload, download byte for byte and open back through the
// file input; the canvas shows the chosen world and the robot; the
// page's simulator answers and records a lockstep session as the native core does;
// a Python program drives the page's simulated robot and gives the run record and the
// summary of rovanta run, Stop brakes it, a hang is stopped as rovanta run stops it,
// and the page's package rovanta is the desktop's; run records replayed in the page,
// with a ghost, refused as the scope refuses them, and saved back; axe-core finds no
// control without a name.
//   node page.test.mjs, with ROVANTA_TEST_ROVANTA (the rovanta program),
//   ROVANTA_WEB_SITE (the built page), ROVANTA_WEB_MODULES (the build's node_modules),
//   ROVANTA_TEST_CHROMIUM (empty when there is none), ROVANTA_TEST_CORERUN and
//   ROVANTA_CORE_LOCKSTEP_SCRIPT (the session), ROVANTA_TEST_ROBOT_SIM and
//   ROVANTA_TEST_PYTHON (rovanta run's, with the built module on PYTHONPATH),
//   ROVANTA_TEST_ROVANTA_SCOPE, ROVANTA_TEST_LINE_FOLLOWER and
//   ROVANTA_TEST_WALL_AVOIDER (for the records replayed). Without chromium, or a page
//   built without the simulator, it is skipped (status 77) unless ROVANTA_REQUIRE_WEB=1.
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { after, before, test } from "node:test";
import { createInterface } from "node:readline";
import { programs } from "./block-programs.mjs";

const chromium = process.env.ROVANTA_TEST_CHROMIUM;
if (!chromium) {
    if (process.env.ROVANTA_REQUIRE_WEB === "1") {
        console.log("FAIL: no chromium, which ROVANTA_REQUIRE_WEB=1 requires");
        process.exit(1);
    }
    console.log("Skipped: no chromium to load the page in");
    process.exit(77);
}
const site = process.env.ROVANTA_WEB_SITE;
if (!existsSync(join(site, "rovanta-sim.mjs"))) {
    const required = ["ROVANTA_REQUIRE_WEB", "ROVANTA_REQUIRE_WASM"]
        .filter((variable) => process.env[variable] === "1");
    console.log(`${required.length ? "FAIL" : "Skipped"}: the page was built without the `
                + `simulator's module (cmake --preset wasm, then build the target web)`
                + (required.length ? `, which ${required.join(" and ")}=1 requires` : ""));
    process.exit(required.length ? 1 : 77);
}
const modules = process.env.ROVANTA_WEB_MODULES;
const require = createRequire(join(modules, "noop.js"));
const puppeteer = require("puppeteer-core");
const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
const Patient = { timeout: 90000 }; // a failure bound only

let server, origin, browser, profile;

// "rovanta web --port 0" tells its address on its first line.
function startServer() {
    // It finds the site beside itself, in the build.
    const env = { ...process.env };
    delete env.ROVANTA_WEB_SITE;
    server = spawn(process.env.ROVANTA_TEST_ROVANTA, ["web", "--port", "0"],
                   { env, stdio: ["ignore", "pipe", "inherit"] });
    return new Promise((resolve, reject) => {
        server.on("exit", (code) => reject(new Error(`rovanta web ended: ${code}`)));
        createInterface({ input: server.stdout }).once("line", (line) => {
            const url = line.match(/http:\/\/127\.0\.0\.1:\d+\//);
            url ? resolve(url[0]) : reject(new Error(line));
        });
    });
}

before(async () => {
    origin = (await startServer()).replace(/\/$/, "");
    profile = mkdtempSync(join(tmpdir(), "rovanta-web-"));
    const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync", `--user-data-dir=${profile}`];
    if (process.getuid() === 0)
        args.push("--no-sandbox");
    browser = await puppeteer.launch({ executablePath: chromium, headless: true, args,
                                       protocolTimeout: Patient.timeout });
});

after(async () => {
    await browser?.close();
    server?.kill();
    if (profile)
        rmSync(profile, { recursive: true, force: true });
});

// A fresh page, in a browser context of its own (its own storage, empty at first), with
// its console errors, its page errors and every URL it asked for.
async function openPage() {
    const page = await (await browser.createBrowserContext()).newPage();
    const seen = { errors: [], urls: [] };
    page.on("console", (message) => {
        if (message.type() === "error")
            seen.errors.push(message.text());
    });
    page.on("pageerror", (error) => seen.errors.push(String(error)));
    page.on("request", (request) => seen.urls.push(request.url()));
    await page.goto(origin + "/", { waitUntil: "load" });
    await waitForReady(page);
    return { page, seen };
}

async function waitForReady(page) {
    await page.waitForFunction(
        () => /^Python .* ready$/.test(document.getElementById("status").textContent), Patient);
}

const outputText = (page) => page.$eval("#output", (node) => node.innerText);

async function waitForStatus(page, pattern) {
    await page.waitForFunction((source) => new RegExp(source).test(
        document.getElementById("status").textContent), Patient, pattern.source);
}

// A request as it is written, without the normalising of a URL, and its answer.
function get(path, method = "GET") {
    return new Promise((resolve, reject) => {
        const sent = request(origin + "/", { method, path }, (answer) => {
            let size = 0;
            answer.on("data", (chunk) => (size += chunk.length));
            answer.on("end",
                      () => resolve({ status: answer.statusCode, headers: answer.headers, size }));
        });
        sent.on("error", reject);
        sent.end();
    });
}

test("rovanta web serves the site's files alone, typed and isolated", async () => {
    const cases = [
        ["/", 200, "text/html; charset=utf-8"],
        ["/main.js?v=1", 200, "text/javascript; charset=utf-8"],
        ["/style.css", 200, "text/css; charset=utf-8"],
        ["/rovanta-sim.wasm", 200, "application/wasm"],
        ["/pyodide/pyodide.asm.wasm", 200, "application/wasm"],
        ["/pyodide/pyodide-lock.json", 200, "application/json"],
        ["/pyodide/python_stdlib.zip", 200, "application/zip"],
        ["/missing.html", 404],
        ["/../CMakeCache.txt", 404],
        ["/%2e%2e/CMakeCache.txt", 404],
        ["/pyodide/../../web/CMakeFiles", 404],
        ["relative", 404],
    ];
    for (const [path, status, type] of cases) {
        const answer = await get(path);
        assert.equal(answer.status, status, path);
        assert.equal(answer.headers["cross-origin-opener-policy"], "same-origin", path);
        assert.equal(answer.headers["cross-origin-embedder-policy"], "require-corp", path);
        if (type) {
            assert.equal(answer.headers["content-type"], type, path);
            assert.equal(answer.size, Number(answer.headers["content-length"]), path);
        }
    }
    const head = await get("/index.html", "HEAD");
    assert.equal(head.status, 200);
    assert.equal(head.size, 0);
    assert.ok(Number(head.headers["content-length"]) > 0);
    assert.equal((await get("/", "POST")).status, 405);
});

test("rovanta web refuses a wrong line, a missing site and a port taken", () => {
    const port = new URL(origin).port;
    const cases = [
        [["--port", "65536"], {}, 2, /^rovanta web: --port 65536 is out of range 0..65535$/],
        [["--port"], {}, 2, /^rovanta web: --port needs a value$/],
        [["site"], {}, 2, /^rovanta web: takes no argument: "site"$/],
        [["--speed", "5"], {}, 2, /^rovanta web: unknown option --speed; /],
        [[], { ROVANTA_WEB_SITE: "/nonexistent" }, 1,
         /^rovanta web: no built page in \/nonexistent$/],
        [["--port", port], {}, 1, new RegExp(`^rovanta web: cannot listen on 127.0.0.1:${port}: `)],
    ];
    for (const [args, env, status, message] of cases) {
        const result = spawnSync(process.env.ROVANTA_TEST_ROVANTA, ["web", ...args], {
            env: { ...process.env, ...env }, encoding: "utf8", timeout: Patient.timeout });
        assert.equal(result.status, status, args.join(" "));
        assert.match(result.stderr.trim(), message, args.join(" "));
        assert.equal(result.stdout, "", args.join(" "));
    }
});

// Requests that reach the network: not the data: and blob: URLs the page makes itself.
const fetched = (urls) => urls.filter((url) => !/^(data|blob):/.test(url));

test("the page loads Python and the simulator from its own origin alone", async () => {
    const { page, seen } = await openPage();
    assert.deepEqual(seen.errors, []);
    assert.deepEqual(fetched(seen.urls).filter((url) => !url.startsWith(origin + "/")), []);
    // The worker's own fetches are among them: Pyodide's and the simulator's.
    for (const file of ["/worker.js", "/pyodide/pyodide.asm.wasm", "/pyodide/python_stdlib.zip",
                        "/rovanta-sim.wasm"])
        assert.ok(seen.urls.includes(origin + file), `${file} not asked for`);
    assert.equal(await page.evaluate(() => crossOriginIsolated), true);
    await page.close();
});

// The editor's text typed anew, as a person types it (the editor indents and closes
// brackets as they go), and as the editor then holds it.
async function typeProgram(page, text) {
    await page.click(".cm-content");
    await page.keyboard.down("Control");
    await page.keyboard.press("a");
    await page.keyboard.up("Control");
    await page.keyboard.press("Backspace");
    await page.keyboard.type(text);
    return page.$$eval(".cm-line", (lines) => lines.map((line) => line.textContent).join("\n"));
}

test("Python typed into the editor runs in the worker, and Stop ends it", async () => {
    const { page, seen } = await openPage();
    // The loop's body is indented by the editor.
    const typed = await typeProgram(
        page, 'print("sum", sum(range(10)))\nfor i in range(3):\nprint("line", i * 7)');
    assert.equal(typed, 'print("sum", sum(range(10)))\nfor i in range(3):\n    print("line", i * 7)');
    await page.click("#run");
    await waitForStatus(page, /^Finished$/);
    assert.deepEqual((await outputText(page)).split("\n"), ["sum 45", "line 0", "line 7", "line 14"]);

    await typeProgram(page, 'print("looping")\nwhile True:\npass');
    await page.click("#run");
    await page.waitForFunction(
        () => document.getElementById("output").innerText.includes("looping"), Patient);
    await page.click("#stop");
    await waitForStatus(page, /^Stopped$/);
    assert.match(await outputText(page), /looping\nTraceback [^]*\nKeyboardInterrupt\nStopped\.$/);
    // The same worker runs the next program, and an error in it is shown.
    await typeProgram(page, "print(2 ** 10)\n1 / 0");
    await page.click("#run");
    await waitForStatus(page, /^Stopped by an error$/);
    assert.match(await outputText(page), new RegExp(
        '^1024\nTraceback \\(most recent call last\\):\n  File "program.py", line 2, in <module>\n'
        + '(.*\n)*ZeroDivisionError: division by zero$'));
    assert.deepEqual(seen.errors, []);
    await page.close();
});

test("a block dragged from the toolbox becomes Python in the editor, which compiles", async () => {
    const { page, seen } = await openPage();
    await page.click(".blocklyToolboxCategory ::-p-text(Loops)");
    await page.waitForSelector(".blocklyFlyout .blocklyDraggable", { visible: true });
    const [repeat] = await page.$$(".blocklyFlyout .blocklyDraggable");
    assert.match(await repeat.evaluate((node) => node.textContent), /repeat/);
    const from = await repeat.boundingBox();
    const area = await (await page.$("#blocks")).boundingBox();
    await page.mouse.move(from.x + 10, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(area.x + area.width * 0.6, area.y + area.height / 2, { steps: 10 });
    await page.mouse.up();
    await page.click("#blocks-to-python");
    const lines = await page.$$eval(".cm-line", (nodes) => nodes.map((node) => node.textContent));
    assert.deepEqual(lines, ["import rovanta", "", "", "with rovanta.Robot() as robot:",
                             "    for count in range(3):", "        pass", ""]);
    assert.deepEqual(await compileInPage(page, [lines.join("\n")]), ["compiled 1"]);
    assert.deepEqual(seen.errors, []);
    await page.close();
});

// Python sources compiled (not run) in the page's Pyodide: the editor's program compiles
// each, and says so on its last line.
async function compileInPage(page, sources) {
    const program = `sources = ${JSON.stringify(sources)}\n`
        + 'for n, source in enumerate(sources, 1):\n'
        + '    compile(source, f"blocks{n}.py", "exec")\n'
        + 'print("compiled", len(sources))\n';
    await page.evaluate((text) => window.rovantaPage.setEditorText(text), program);
    await page.click("#run");
    await waitForStatus(page, /^Finished$|^Stopped by an error$/);
    return (await outputText(page)).split("\n").slice(-1);
}

// The workspace as Blockly serializes it.
const savedBlocks = (page) => page.evaluate(() => {
    const { Blockly, blocks } = window.rovantaPage;
    return Blockly.serialization.workspaces.save(blocks);
});

async function loadBlocksInPage(page, state) {
    await page.evaluate((state) => {
        const { Blockly, blocks } = window.rovantaPage;
        Blockly.serialization.workspaces.load(state, blocks);
    }, state);
}

test("block programs make a whole program's Python, which compiles", async () => {
    const { page, seen } = await openPage();
    const made = [];
    for (const [name, state, python] of programs) {
        await loadBlocksInPage(page, state);
        await page.click("#blocks-to-python");
        made.push(await page.evaluate(() => window.rovantaPage.editorText()));
        assert.equal(made.at(-1), python, name);
    }
    assert.deepEqual(await compileInPage(page, made), [`compiled ${programs.length}`]);

    // The toolbox's robot blocks call every method of Robot that a program uses (not
    // the properties, nor opening, closing and recording, which the with block does),
    // and the dropdowns hold the API's own directions and servos.
    const api = readFileSync(new URL("../../python/rovanta/__init__.pyi", import.meta.url), "utf8");
    const body = (name) => api.split(new RegExp(`\nclass ${name}\\b.*\n`))[1].split("\n\n")[0];
    const methods = [...body("Robot").matchAll(/^ {4}(@.*\n {4})?def (\w+)\(/gm)]
        .filter(([, decorated, name]) => !decorated && !/^_|^(open|close|record)$/.test(name))
        .map(([, , name]) => name);
    const members = (name) => [...body(name).matchAll(/^ {4}(\w+) = "([\w-]+)"$/gm)]
        .map(([, member, value]) => [value, member]);
    const { calls, options } = await page.evaluate(() => {
        const { Blockly, blocks } = window.rovantaPage;
        const robotBlocks = blocks.getToolbox().getToolboxItems()
            .flatMap((item) => (item.getContents?.() ?? []))
            .map((item) => item.type).filter((type) => type?.startsWith("rovanta_"));
        Blockly.serialization.workspaces.load({ blocks: { languageVersion: 0, blocks:
            robotBlocks.map((type, i) => ({ type, x: 0, y: 40 * i })) } }, blocks);
        document.getElementById("blocks-to-python").click();
        const called = window.rovantaPage.editorText().matchAll(/\brobot\.(\w+)\(/g);
        const field = (type, name) => blocks.newBlock(type).getField(name).getOptions(false);
        return { calls: [...new Set([...called].map(([, name]) => name))],
                 options: [field("rovanta_drive", "DIRECTION"), field("rovanta_servo", "NAME")] };
    });
    assert.ok(methods.length >= 19, methods.join(" "));
    assert.deepEqual(calls.sort(), methods.sort());
    assert.deepEqual(options, [members("Direction"), members("Servo")]);
    assert.deepEqual(seen.errors, []);
    await page.close();
});

// A fresh page with work in it: a program typed, and blocks loaded.
async function pageWithWork(text, state) {
    const { page, seen } = await openPage();
    const typed = await typeProgram(page, text);
    await loadBlocksInPage(page, state);
    return { page, seen, typed, blocks: await savedBlocks(page) };
}

test("the program and the blocks are kept in the browser, and back after a reload", async () => {
    const { page, seen, typed, blocks } = await pageWithWork(
        'print("kept")\nfor i in range(2):\nprint(i)', programs[1][1]);
    // Blockly tells its changes after the load: wait for the blocks to be stored.
    await page.waitForFunction((expected) => localStorage.getItem("rovanta.blocks") === expected,
                               Patient, JSON.stringify(blocks));
    await page.reload({ waitUntil: "load" });
    await waitForReady(page);
    assert.equal(await page.evaluate(() => window.rovantaPage.editorText()), typed);
    assert.deepEqual(await savedBlocks(page), blocks);
    assert.deepEqual(seen.errors, []);
    await page.close();
});

// Downloads of a page into a folder of their own, each told when it is complete.
async function downloadsOf(page) {
    const folder = mkdtempSync(join(tmpdir(), "rovanta-downloads-"));
    const cdp = await browser.target().createCDPSession();
    await cdp.send("Browser.setDownloadBehavior", {
        behavior: "allow", downloadPath: folder, eventsEnabled: true,
        browserContextId: page.browserContext().id });
    const names = new Map();
    cdp.on("Browser.downloadWillBegin", (event) => names.set(event.guid, event.suggestedFilename));
    const next = () => new Promise((resolve) => {
        const progress = (event) => {
            if (event.state === "completed") {
                cdp.off("Browser.downloadProgress", progress);
                resolve(join(folder, names.get(event.guid)));
            }
        };
        cdp.on("Browser.downloadProgress", progress);
    });
    return { folder, next, done: () => cdp.detach() };
}

test("the program and the blocks download as files, and open back", async () => {
    const { page, seen, typed, blocks } = await pageWithWork(
        'print("é and ü")\nif True:\npass', programs[2][1]);

    const downloads = await downloadsOf(page);
    const files = {};
    for (const [button, name] of [["#download-program", "program.py"],
                                  ["#download-blocks", "program.blocks.json"]]) {
        const done = downloads.next();
        await page.click(button);
        files[name] = await done;
        assert.equal(files[name], join(downloads.folder, name));
    }
    await downloads.done();
    assert.equal(readFileSync(files["program.py"], "utf8"), typed);
    assert.equal(readFileSync(files["program.blocks.json"], "utf8"),
                 JSON.stringify(blocks, null, 2) + "\n");

    // Opened in a fresh page: the .py into the editor, the block file into the workspace.
    const fresh = await openPage();
    const input = await fresh.page.$("#open-file");
    assert.equal(await input.evaluate((node) => node.labels[0].textContent),
                 "Open a program (.py) or blocks (.blocks.json)");
    await fresh.page.focus("#open-file");
    assert.equal(await fresh.page.evaluate(() => document.activeElement.id), "open-file");
    await input.uploadFile(files["program.py"]);
    await fresh.page.waitForFunction(
        (text) => window.rovantaPage.editorText() === text, Patient, typed);
    await input.uploadFile(files["program.blocks.json"]);
    await fresh.page.waitForFunction(
        () => window.rovantaPage.blocks.getAllBlocks(false).length > 0, Patient);
    assert.deepEqual(await savedBlocks(fresh.page), blocks);
    // A block file that is not one is told, and the blocks stay.
    const wrong = [["broken.blocks.json", "{ not JSON"],
                   ["unknown.blocks.json", JSON.stringify(
                       { blocks: { languageVersion: 0, blocks: [{ type: "no_such_block" }] } })]];
    for (const [name, text] of wrong) {
        writeFileSync(join(downloads.folder, name), text);
        await input.uploadFile(join(downloads.folder, name));
        await fresh.page.waitForFunction((told) => document.getElementById("output").innerText
            .includes(told), Patient, `${name} is not a block file: `);
        assert.deepEqual(await savedBlocks(fresh.page), blocks, name);
    }
    assert.deepEqual([...seen.errors, ...fresh.seen.errors], []);
    rmSync(downloads.folder, { recursive: true, force: true });
    await page.close();
    await fresh.page.close();
});

const colours = { floor: [244, 241, 232], line: [17, 17, 17], box: [176, 122, 59],
                  wall: [74, 74, 74], robot: [31, 111, 209] };

// Distance from p to the segment from a to b, or to the point a.
function distance(p, a, b = a) {
    const [dx, dy] = [b[0] - a[0], b[1] - a[1]];
    const along = dx || dy ? ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / (dx * dx + dy * dy) : 0;
    const t = Math.max(0, Math.min(1, along));
    return Math.hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy);
}

// A point on the robot's body 4 cm to the right of its centre, clear of its heading.
function besideHeading(pose) {
    const side = ((pose.bearing + 90) * Math.PI) / 180;
    return [pose.x + 4 * Math.sin(side), pose.y + 4 * Math.cos(side)];
}

// Where each thing of the world must show on the canvas: on every line away from the
// robot and the boxes, at every box's centre, on every inner wall, on the robot's body
// beside its heading, and on open floor. Worked out from the world the simulator gives.
function expectedPoints(world, pose) {
    const robot = [pose.x, pose.y];
    const clear = (p) => distance(p, robot) > 12
        && world.boxes.every((b) => distance(p, [b.x, b.y]) > Math.hypot(b.width, b.depth) / 2 + 2);
    const inside = (p) => p[0] > 5 && p[1] > 5 && p[0] < world.width - 5 && p[1] < world.depth - 5;
    const open = (p) => clear(p) && inside(p)
        && world.lines.every((l) => l.points.every((q) => distance(p, q) > l.width / 2 + 3))
        && world.walls.every(([a, b]) => distance(p, a, b) > 4);
    const points = [];
    for (const line of world.lines) {
        const on = line.points.find(clear);
        if (on)
            points.push(["line", on]);
    }
    for (const box of world.boxes) {
        if (distance([box.x, box.y], robot) > 12)
            points.push(["box", [box.x, box.y]]);
    }
    for (const [a, b] of world.walls) {
        const middle = [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];
        if (distance(middle, robot) > 12)
            points.push(["wall", middle]);
    }
    points.push(["robot", besideHeading(pose)]);
    const floor = [];
    for (let x = 10; x < world.width; x += 20) {
        for (let y = 10; y < world.depth; y += 20) {
            if (open([x, y]))
                floor.push(["floor", [x, y]]);
        }
    }
    return points.concat(floor.slice(0, 5));
}

test("the canvas shows each built-in world and the robot at its start", async () => {
    const { page } = await openPage();
    const worlds = await page.$$eval("#world option", (options) => options.map((o) => o.value));
    assert.ok(worlds.length >= 6 && worlds.includes("boxes"), worlds.join(" "));
    for (const world of worlds) {
        await page.select("#world", world);
        await page.waitForFunction(
            (name) => document.getElementById("canvas").dataset.world === name, Patient, world);
        const { geometry, pose, size } = await page.evaluate(async (name) => {
            const sim = await (await import("/rovanta-sim.mjs")).default();
            const run = new sim.SimRun(name, "0", "ideal", 60);
            const result = { geometry: JSON.parse(run.geometry()), pose: run.pose() };
            run.delete();
            const canvas = document.getElementById("canvas");
            return { ...result, size: [canvas.width, canvas.height] };
        }, world);
        const scale = Math.min(size[0] / geometry.width, size[1] / geometry.depth);
        const points = expectedPoints(geometry, pose);
        const pixels = points.map(([, [x, y]]) => [Math.floor(x * scale),
                                                   Math.floor((geometry.depth - y) * scale)]);
        const shown = await page.evaluate((pixels) => {
            const g = document.getElementById("canvas").getContext("2d");
            return pixels.map(([x, y]) => [...g.getImageData(x, y, 1, 1).data.slice(0, 3)]);
        }, pixels);
        const kinds = new Set(points.map(([kind]) => kind));
        for (const kind of ["floor", "robot", ...(geometry.lines.length ? ["line"] : [])])
            assert.ok(kinds.has(kind), `${world}: no ${kind} to look at`);
        points.forEach(([kind, at], i) => assert.deepEqual(
            shown[i], colours[kind], `${world}: ${kind} at ${at.map((v) => v.toFixed(1))}`));
    }
    await page.close();
});

// core/scripts/lockstep.txt's session, as corerun runs it natively and as the page's
// module runs it: the same answers, then the same run record, byte for byte; and the
// runs it refuses to make.
test("the page's simulator answers and records a lockstep session as the native core", async () => {
    const script = readFileSync(process.env.ROVANTA_CORE_LOCKSTEP_SCRIPT, "utf8");
    const native = execFileSync(process.env.ROVANTA_TEST_CORERUN,
                                { input: script, encoding: "utf8" });
    const { page } = await openPage();
    const browser = await page.evaluate(async (script) => {
        const sim = await (await import("/rovanta-sim.mjs")).default();
        let run = null;
        let out = "";
        for (const line of script.split("\n")) {
            const [command, ...words] = line.split(" ");
            if (command === "lockstep")
                run = new sim.SimRun(words[1], words[0], "ideal", Number(words[2]));
            else if (command === "request")
                out += run.answer(words.join(" ")) + "\n";
            else if (command === "end")
                run.end(words.slice(0, -1).join(" "), words.at(-1));
            else if (command === "record")
                out += run.record();
        }
        run.delete();
        return out;
    }, script);
    assert.ok(browser.includes("\n# {") && browser.length > 10000, browser.slice(0, 200));
    assert.equal(native.slice(0, browser.length), browser);

    // A run that cannot be made says why, and answers every request with it.
    const refused = await page.evaluate(async () => {
        const sim = await (await import("/rovanta-sim.mjs")).default();
        const cases = [["moon", "1", "ideal"], ["oval", "-1", "ideal"],
                       ["oval", "18446744073709551616", "ideal"], ["oval", "", "ideal"],
                       ["oval", "1", "rusty"]];
        return cases.map(([world, seed, profile]) => {
            const run = new sim.SimRun(world, seed, profile, 60);
            const result = [run.error(), run.answer("HELLO 1 57600")];
            run.delete();
            return result;
        });
    });
    const reasons = [/^no built-in world moon \(circle, oval, /, /^the seed is not a whole number/,
                     /^the seed is not a whole number/, /^the seed is not a whole number/,
                     /rusty/];
    refused.forEach(([error, answer], i) => {
        assert.match(error, reasons[i]);
        assert.equal(answer, `ERR ${error}`);
    });
    await page.close();
});

// --- Python programs on the page's simulated robot ---------------------------------------

// The program put into the editor whole, as a paste puts it.
async function putProgram(page, text) {
    await page.click(".cm-content");
    await page.keyboard.down("Control");
    await page.keyboard.press("a");
    await page.keyboard.up("Control");
    await page.evaluate((text) => {
        const data = new DataTransfer();
        data.setData("text/plain", text);
        document.querySelector(".cm-content").dispatchEvent(
            new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    }, text);
    assert.equal(await page.$$eval(".cm-line", (l) => l.map((n) => n.textContent).join("\n")),
                 text);
}

const Settings = { world: "oval", seed: "0", profile: "typical", timeLimit: "60" };

// The editor's program started in the page with these settings.
async function startInPage(page, program, settings) {
    const { world, seed, profile, timeLimit } = { ...Settings, ...settings };
    await putProgram(page, program);
    await page.select("#world", world);
    await page.select("#profile", profile);
    await page.$eval("#seed", (node, value) => (node.value = value), seed);
    await page.$eval("#time-limit", (node, value) => (node.value = value), timeLimit);
    await page.click("#run");
}

// What the run showed once it ended, and the record that the download button gives.
async function runShown(page) {
    await waitForStatus(page, /^(Finished|Stopped|Stopped by an error)$/);
    const record = await page.evaluate(async () => {
        let blob = null;
        const make = URL.createObjectURL;
        URL.createObjectURL = (made) => make.call(URL, (blob = made));
        document.getElementById("download").click();
        URL.createObjectURL = make;
        return blob && (await blob.text());
    });
    return { status: await page.$eval("#status", (node) => node.textContent),
             output: await outputText(page), record,
             summary: await page.$eval("#summary", (node) => node.textContent) };
}

// rovanta run of the same program with the same settings: its output, its summary
// (the lines the page shows) and its record.
function runOnDesktop(program, settings) {
    const { world, seed, profile, timeLimit } = { ...Settings, ...settings };
    const folder = mkdtempSync(join(tmpdir(), "rovanta-web-run-"));
    writeFileSync(join(folder, "program.py"), program);
    const record = join(folder, "record.csv");
    const run = spawn(process.env.ROVANTA_TEST_ROVANTA,
                      ["run", "--world", world, "--seed", seed, "--profile", profile, "--for",
                       timeLimit, "--record", record, "--", process.env.ROVANTA_TEST_PYTHON,
                       "program.py"],
                      { cwd: folder, env: { ...process.env,
                                            ROVANTA_ROBOT_SIM: process.env.ROVANTA_TEST_ROBOT_SIM } });
    let stdout = "";
    let stderr = "";
    run.stdout.on("data", (chunk) => (stdout += chunk));
    run.stderr.on("data", (chunk) => (stderr += chunk));
    return new Promise((resolve) => run.on("close", (status) => {
        const lines = stdout.split("\n");
        const first = lines.findIndex((line) => line.startsWith("simulated time: "));
        resolve({ status, stderr, output: lines.slice(0, first).join("\n"),
                  summary: lines.slice(first).join("\n"), record: readFileSync(record, "utf8") });
        rmSync(folder, { recursive: true, force: true });
    }));
}

// The summary without its last line, the wall time, which differs from run to run.
const withoutWallTime = (summary) => summary.replace(/wall time: \d+\.\d{3} s\n$/, "");

function assertSameRun(page, desktop, what) {
    assert.ok(desktop.record.length > 1000, what);
    assert.equal(page.record, desktop.record, what);
    assert.equal(withoutWallTime(page.summary), withoutWallTime(desktop.summary), what);
    assert.match(page.summary, /\nwall time: \d+\.\d{3} s\n$/, what);
}

test("examples/line_follower.py runs in the page as rovanta run runs it", async () => {
    const program = readFileSync(new URL("../../examples/line_follower.py", import.meta.url),
                                 "utf8");
    const { page, seen } = await openPage();
    for (const settings of [{ seed: "7" }, { seed: "3", profile: "worn" }]) {
        const desktop = runOnDesktop(program, settings);
        await startInPage(page, program, settings);
        const shown = await runShown(page);
        assert.equal(shown.status, "Finished");
        assertSameRun(shown, await desktop, JSON.stringify(settings));
        assert.match(shown.summary, /\nprogram: stopped at the time limit \(time limit of 60 s/);
        // The canvas shows the robot where the run left it, beside its heading line.
        const [x, y, bearing] = shown.record.split("\n").filter((row) => row.includes(",sample,"))
            .at(-1).split(",").slice(2, 5).map(Number);
        await page.evaluate(() => new Promise(requestAnimationFrame));
        const [pixel] = await ovalPixels(page, "canvas", [besideHeading({ x, y, bearing })]);
        assert.deepEqual(pixel, colours.robot);
    }
    assert.deepEqual(seen.errors, []);
    await page.close();
});

// The replay of run records: records made by rovanta run, opened in the page's replay.
const replayColours = { robot: colours.robot, ghost: [240, 160, 80], path: [138, 180, 232] };
const records = mkdtempSync(join(tmpdir(), "rovanta-replay-"));
after(() => rmSync(records, { recursive: true, force: true }));

// A lockstep run's record in the oval, and its samples as the test reads them.
function makeRecord(name, program, more = []) {
    const file = join(records, name);
    execFileSync(process.env.ROVANTA_TEST_ROVANTA,
                 ["run", "--world", "oval", ...more, "--record", file, "--", program],
                 { stdio: ["ignore", "ignore", "inherit"], timeout: Patient.timeout,
                   env: { ...process.env, ROVANTA_ROBOT_SIM: process.env.ROVANTA_TEST_ROBOT_SIM } });
    const samples = readFileSync(file, "utf8").split("\n").map((line) => line.split(","))
        .filter((fields) => fields[1] === "sample")
        .map(([time, , x, y, bearing]) => ({ time: Number(time), x: Number(x), y: Number(y),
                                             bearing: Number(bearing) }));
    return { file, name, samples };
}
let follower, avoider;
before(() => {
    follower = makeRecord("follower.csv", process.env.ROVANTA_TEST_LINE_FOLLOWER);
    avoider = makeRecord("avoider.csv", process.env.ROVANTA_TEST_WALL_AVOIDER, ["--for", "20"]);
});

async function openRecord(page, input, record) {
    await (await page.$(`#replay-${input}`)).uploadFile(record.file);
    await page.waitForFunction((input, name) =>
        document.getElementById("replay-canvas").dataset[input] === name, Patient, input, record.name);
}

// The slider moved to `time` as a person drags it; the time it settled on.
const setTime = (page, time) => page.evaluate((time) => {
    const slider = document.getElementById("replay-time");
    slider.value = time;
    slider.dispatchEvent(new Event("input"));
    return Number(slider.value);
}, time);

// A canvas's colours at points in cm, placed by the view's scale in the oval.
async function ovalPixels(page, canvasId, points) {
    return page.evaluate(async (canvasId, points) => {
        const sim = await (await import("/rovanta-sim.mjs")).default();
        const run = new sim.SimRun("oval", "0", "ideal", 60);
        const world = JSON.parse(run.geometry());
        run.delete();
        const canvas = document.getElementById(canvasId);
        const scale = Math.min(canvas.width / world.width, canvas.height / world.depth);
        const g = canvas.getContext("2d");
        return points.map(([x, y]) => [...g.getImageData(Math.floor(x * scale),
                                                         Math.floor((world.depth - y) * scale),
                                                         1, 1).data.slice(0, 3)]);
    }, canvasId, points);
}
const replayPixels = (page, points) => ovalPixels(page, "replay-canvas", points);

// The record's last sample at or before `time`.
const sampleAt = (record, time) => record.samples.findLast((s) => s.time <= time + 1e-9);
const apart = (a, b) => Math.hypot(a.x - b.x, a.y - b.y);

test("a record opened in the page shows its robot at the slider's time, and its path", async () => {
    const { page, seen } = await openPage();
    await openRecord(page, "record", follower);
    const { samples } = follower;
    assert.equal(await page.$eval("#replay-time", (s) => Number(s.max)), samples.at(-1).time);
    // Two times far apart, the later one somewhere the robot had not been before the first.
    const early = samples[Math.floor(samples.length / 8)];
    const before = samples.filter((s) => s.time <= early.time);
    const later = samples.find((s) => s.time > early.time && apart(s, early) > 30
                               && before.every((b) => apart(s, b) > 20));
    assert.ok(later, "the robot never leaves the place where it was");

    assert.equal(await setTime(page, early.time), early.time);
    let [marker, ahead] = await replayPixels(page, [besideHeading(early), [later.x, later.y]]);
    assert.deepEqual(marker, replayColours.robot);
    assert.notDeepEqual(ahead, replayColours.path);

    assert.equal(await setTime(page, later.time), later.time);
    const [now, old, passed] = await replayPixels(
        page, [besideHeading(later), besideHeading(early), [early.x, early.y]]);
    assert.deepEqual(now, replayColours.robot);
    assert.notDeepEqual(old, replayColours.robot);
    assert.deepEqual(passed, replayColours.path);

    // The arrow keys move the slider a sample at a time, and the view follows it.
    await page.focus("#replay-time");
    await page.keyboard.press("ArrowRight");
    const next = samples[samples.indexOf(later) + 1];
    assert.equal(await page.$eval("#replay-time", (s) => Number(s.value)), next.time);
    const legend = await page.$eval("#replay-legend", (node) => node.innerText);
    assert.match(legend, new RegExp("^follower\\.csv \\(oval, seed 0, typical\\): "
                                    + `x ${next.x.toFixed(1)} cm, `
                                    + `y ${next.y.toFixed(1)} cm, bearing `));
    assert.equal(await page.$eval("#replay-message", (node) => node.textContent), "");

    // A world the page does not have: the path on a plain floor that holds it.
    const moon = join(records, "moon.csv");
    writeFileSync(moon, readFileSync(follower.file, "utf8").replace('"world":"oval"', '"world":"moon"'));
    await openRecord(page, "record", { file: moon, name: "moon.csv" });
    assert.equal(await page.$eval("#replay-message", (node) => node.textContent),
                 "The world moon is not built in: the paths are drawn on a plain floor.");
    const floor = { width: Math.max(100, ...samples.map((s) => s.x + 20)),
                    depth: Math.max(100, ...samples.map((s) => s.y + 20)) };
    const [x, y] = besideHeading(next);
    const onFloor = await page.evaluate(({ width, depth }, x, y) => {
        const canvas = document.getElementById("replay-canvas");
        const scale = Math.min(canvas.width / width, canvas.height / depth);
        const at = [Math.floor(x * scale), Math.floor((depth - y) * scale)];
        return [...canvas.getContext("2d").getImageData(...at, 1, 1).data.slice(0, 3)];
    }, floor, x, y);
    assert.deepEqual(onFloor, replayColours.robot);
    assert.deepEqual(seen.errors, []);
    await page.close();
});

test("an uncaught rovanta error, Stop and a hang end the run as rovanta run ends it",
     async () => {
    const { page, seen } = await openPage();
    const outOfRange = "import rovanta\nwith rovanta.Robot() as robot:\n    robot.motors(30, 30)\n"
                       + "    robot.sleep(0.5)\n    robot.motors(200, 0)\n";
    const desktopError = runOnDesktop(outOfRange, {});
    await startInPage(page, outOfRange, {});
    const error = await runShown(page);
    const desktop = await desktopError;
    assert.equal(error.status, "Stopped by an error");
    assert.equal(error.output.split("\n").at(-1), desktop.stderr.trimEnd().split("\n").at(-1));
    assert.match(error.output, /\nrovanta\.OutOfRange: .*200/);
    assertSameRun(error, desktop, "out of range");

    // Stop brakes: the with block's brake is the last command before the end.
    const driving = "import rovanta\nwith rovanta.Robot() as robot:\n    robot.motors(40, 40)\n"
                    + '    print("driving")\n    while True:\n        robot.button()\n';
    await startInPage(page, driving, { timeLimit: "36000" });
    await page.waitForFunction(
        () => document.getElementById("output").innerText.includes("driving"), Patient);
    await page.click("#stop");
    const stopped = await runShown(page);
    assert.equal(stopped.status, "Stopped");
    assert.match(stopped.output, /\nKeyboardInterrupt\nStopped\.$/);
    const rows = stopped.record.trimEnd().split("\n").map((row) => row.split(","));
    assert.deepEqual(rows.at(-1).slice(1, 2).concat(rows.at(-1).slice(-2)),
                     ["end", "signal", "SIGINT"]);
    assert.equal(rows.filter((row) => row[1] === "command").at(-1).at(-2),
                 "brake left 100 right 100");
    assert.match(stopped.summary, /\nprogram: signal SIGINT\n/);

    // A loop without a robot call: stopped at the hang limit, braked as rovanta run does.
    const busy = "import rovanta\nwith rovanta.Robot() as robot:\n    robot.motors(40, 40)\n"
                 + "    while True:\n        pass\n";
    const desktopHang = runOnDesktop(busy, {});
    await startInPage(page, busy, {});
    const hung = await runShown(page);
    assert.equal(hung.status, "Stopped by an error");
    assertSameRun(hung, await desktopHang, "hung");
    assert.match(hung.summary, /\nprogram: hung: no robot call for 10 s\n/);
    assert.equal(hung.output, "");
    assert.deepEqual(seen.errors, []);
    await page.close();
});

test("the page's package rovanta is the desktop's", async () => {
    const source = readFileSync(new URL("../../python/rovanta/__init__.py", import.meta.url), "utf8");
    const served = await (await fetch(`${origin}/rovanta/__init__.py`)).text();
    assert.equal(served, source);
    // The API's help, names and values, as each Python gives them. The page's Python
    // is a later one, whose compiler takes the indentation out of a docstring.
    const program = `import json, rovanta
def doc(thing):
    text = thing.__doc__
    return text and "\\n".join(line.strip() for line in text.splitlines())
api = {name: doc(getattr(rovanta, name)) for name in rovanta.__all__}
api.update({"Robot." + name: doc(getattr(rovanta.Robot, name))
            for name in dir(rovanta.Robot) if not name.startswith("__")})
api["Robot.__init__"] = doc(rovanta.Robot.__init__)
api["values"] = [rovanta.__version__, [d.value for d in rovanta.Direction],
                 [s.value for s in rovanta.Servo], rovanta.Robot.__init__.__defaults__]
print(json.dumps(api, sort_keys=True))
`;
    const desktop = execFileSync(process.env.ROVANTA_TEST_PYTHON, ["-c", program],
                                 { encoding: "utf8" });
    const { page } = await openPage();
    await startInPage(page, program, {});
    const shown = await runShown(page);
    assert.equal(shown.status, "Finished");
    assert.ok(Object.keys(JSON.parse(desktop)).length > 40);
    assert.deepEqual(JSON.parse(shown.output), JSON.parse(desktop));
    // The port the program gets is the page's simulated robot.
    await startInPage(page, "import rovanta\nprint(rovanta.find_port())\n"
                      + "with rovanta.Robot() as robot:\n    print(robot)\n", {});
    assert.equal((await runShown(page)).output,
                 "sim:page\n<rovanta.Robot on sim:page at 57600 baud>");
    await page.close();
});

test("a second record is drawn as a ghost at the same time", async () => {
    const { page } = await openPage();
    await openRecord(page, "record", follower);
    await openRecord(page, "ghost", avoider);
    const time = follower.samples.find((s) => s.time > 1 && s.time <= avoider.samples.at(-1).time
                                       && apart(s, sampleAt(avoider, s.time)) > 30).time;
    assert.equal(await setTime(page, time), time);
    const ghost = sampleAt(avoider, time);
    const [robot, ghostRobot] = await replayPixels(
        page, [besideHeading(sampleAt(follower, time)), besideHeading(ghost)]);
    assert.deepEqual(robot, replayColours.robot);
    assert.deepEqual(ghostRobot, replayColours.ghost);
    const legend = await page.$$eval("#replay-legend li", (items) => items.map((i) => i.innerText));
    assert.equal(legend.length, 2);
    assert.match(legend[0], /^follower\.csv \(oval, seed 0, typical\): x /);
    assert.match(legend[1], new RegExp("^avoider\\.csv \\(ghost\\) \\(oval, seed 0, typical\\): "
                                       + `x ${ghost.x.toFixed(1)} cm`));
    await page.close();
});

test("a broken record gives the reader's one-line error, as the desktop's scope", async () => {
    const text = readFileSync(follower.file, "utf8");
    const lines = text.split("\n");
    const sample = lines.findIndex((line, i) => i > 40 && line.includes(",sample,"));
    const edit = (i, change) => lines.map((line, j) => (j === i ? change(line) : line)).join("\n");
    const cases = [
        ["bad-number.csv", edit(sample, (l) => l.replace(/^([^,]*,sample,[^,]*,)[^,]*/, "$1north"))],
        ["version.csv", edit(0, (l) => l.replace('"version":1', '"version":2'))],
        ["columns.csv", edit(1, (l) => l.replace(/,value$/, ""))],
        ["short-row.csv", edit(sample, (l) => l.replace(/,[^,]*$/, ""))],
        ["no-record.csv", "time,x,y\n1,2,3\n"],
    ];
    const { page } = await openPage();
    await openRecord(page, "record", follower);
    for (const [name, broken] of cases) {
        const file = join(records, name);
        writeFileSync(file, broken);
        // The scope reads a broken record before it opens any window, and says why not.
        const scope = spawnSync(process.env.ROVANTA_TEST_ROVANTA_SCOPE, [file, follower.file], {
            env: { ...process.env, QT_QPA_PLATFORM: "offscreen" }, encoding: "utf8",
            timeout: Patient.timeout });
        assert.equal(scope.status, 2, name);
        const prefix = `rovanta-scope: ${file}: `;
        assert.ok(scope.stderr.startsWith(prefix), scope.stderr);
        const reason = scope.stderr.slice(prefix.length).trim();

        await (await page.$("#replay-record")).uploadFile(file);
        await page.waitForFunction((name) => document.getElementById("replay-message")
            .textContent.startsWith(name), Patient, name);
        assert.equal(await page.$eval("#replay-message", (node) => node.textContent),
                     `${name}: ${reason}`);
        // The record open before stays.
        assert.equal(await page.$eval("#replay-canvas", (node) => node.dataset.record),
                     follower.name);
    }
    await page.close();
});

// What the page saves when `button` is clicked, as the browser's download named `name`.
async function savedFile(page, button, name) {
    const downloads = await downloadsOf(page);
    const saved = downloads.next();
    await page.click(button);
    const path = await saved;
    await downloads.done();
    assert.equal(basename(path), name);
    return readFileSync(path);
}

test("the record is saved as the same bytes, and the picture as a PNG of the canvas", async () => {
    const { page } = await openPage();
    await openRecord(page, "record", follower);
    await setTime(page, follower.samples.at(-1).time);
    const record = await savedFile(page, "#replay-save-record", follower.name);
    assert.ok(record.equals(readFileSync(follower.file)));
    const picture = await savedFile(page, "#replay-save-picture", "follower.png");
    assert.ok(picture.subarray(0, 8).equals(Buffer.from([137, 80, 78, 71, 13, 10, 26, 10])));
    // The PNG's own size is the canvas's.
    assert.deepEqual([picture.readUInt32BE(16), picture.readUInt32BE(20)], [600, 400]);
    await page.close();
});

// The rules on names: every control, image and frame has one a screen reader can say.
const namingRules = ["aria-command-name", "aria-input-field-name", "aria-toggle-field-name",
                     "aria-meter-name", "aria-progressbar-name", "aria-tooltip-name",
                     "aria-treeitem-name", "aria-dialog-name", "button-name", "frame-title",
                     "image-alt", "input-button-name", "input-image-alt", "label",
                     "link-name", "role-img-alt", "select-name", "svg-img-alt", "summary-name"];

// The README's picture of the page: the block line follower, made Python and run on the
// oval, saved in ROVANTA_WEB_SCREENSHOTS (the test's build folder).
test("a block program runs on the simulated robot, and the page's picture is taken", async () => {
    const { page, seen } = await openPage();
    await page.setViewport({ width: 1280, height: 900 });
    await page.evaluate((json) => {
        const { Blockly, blocks } = window.rovantaPage;
        Blockly.serialization.workspaces.load(json, blocks);
    }, programs[0][1]);
    await page.click("#blocks-to-python");
    assert.equal(await page.evaluate(() => window.rovantaPage.editorText()), programs[0][2]);
    await page.select("#world", "oval");
    await page.click("#run");
    const shown = await runShown(page);
    assert.equal(shown.status, "Finished");
    assert.match(shown.summary, /\nprogram: stopped at the time limit /);
    // It followed the line: most of the minute over it.
    const over = Number(/\ntime over the line: ([0-9.]+) s\n/.exec(shown.summary)[1]);
    assert.ok(over > 45, shown.summary);
    const folder = process.env.ROVANTA_WEB_SCREENSHOTS;
    if (folder)
        await page.screenshot({ path: join(folder, "web-blocks.png") });
    assert.deepEqual(seen.errors, []);
    await page.close();
});

test("axe-core finds no control without a name", async () => {
    const { page } = await openPage();
    await page.addScriptTag({ content: axeSource });
    const result = await page.evaluate(async (rules) => {
        const run = await window.axe.run(document, { runOnly: { type: "rule", values: rules } });
        return { passed: run.passes.map((rule) => rule.id),
                 violations: run.violations.map(
                     (v) => `${v.id}: ${v.nodes.map((node) => node.html).join(" ")}`) };
    }, namingRules);
    assert.deepEqual(result.violations, []);
    // The page's own controls were among those checked.
    for (const rule of ["button-name", "select-name", "role-img-alt", "aria-input-field-name"])
        assert.ok(result.passed.includes(rule), `${rule} checked nothing`);
    await page.close();
});
