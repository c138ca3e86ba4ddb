// SPDX-License-Identifier: GPL-3.0-or-later
// node build.mjs SRC NODE_MODULES SITE PACKAGE_FILES...: bundles the page and its worker
// with esbuild into SITE, beside the page's HTML and CSS, Blockly's images, Pyodide's
// own files (in SITE/pyodide/) and the package rovanta's files (in SITE/rovanta/: the
// desktop's __init__.py and the page's _core.py), which the worker puts into Pyodide.
import { copyFileSync, cpSync, mkdirSync, readdirSync } from "node:fs";
import { createRequire } from "node:module";
import { basename, join } from "node:path";

const [src, modules, site, ...packageFiles] = process.argv.slice(2);
const require = createRequire(join(modules, "noop.js"));
const esbuild = require("esbuild");

mkdirSync(join(site, "pyodide"), { recursive: true });
await esbuild.build({
    entryPoints: [join(src, "main.js"), join(src, "worker.js")],
    outdir: site,
    bundle: true,
    format: "esm",
    target: "es2022",
    minify: true,
    sourcemap: true,
    legalComments: "linked",
    nodePaths: [modules],
    // Loaded at run time from the site itself, as they are.
    external: ["./pyodide/pyodide.mjs", "./rovanta-sim.mjs"],
    logLevel: "warning",
});
for (const name of readdirSync(src).filter((n) => /\.(html|css)$/.test(n)))
    copyFileSync(join(src, name), join(site, name));
// Blockly's cursors and icons, which it would otherwise take from elsewhere.
cpSync(join(modules, "blockly/media"), join(site, "blockly-media"), { recursive: true });
const pyodide = join(modules, "pyodide");
for (const name of ["pyodide.mjs", "pyodide.asm.js", "pyodide.asm.wasm", "python_stdlib.zip",
                    "pyodide-lock.json"])
    copyFileSync(join(pyodide, name), join(site, "pyodide", name));
mkdirSync(join(site, "rovanta"), { recursive: true });
for (const file of packageFiles)
    copyFileSync(file, join(site, "rovanta", basename(file)));
