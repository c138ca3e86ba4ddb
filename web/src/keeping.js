// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping a student's work: the editor's text and the blocks saved in the browser as
// they change, and restored when the page opens again; the program downloaded as a .py
// file and the blocks as a .blocks.json file (Blockly's JSON serialization), and either
// opened back.
import { exampleProgram } from "./editor.js";

export const storageKeys = { program: "rovanta.program", blocks: "rovanta.blocks" };
export const fileNames = { program: "program.py", blocks: "program.blocks.json" };

export function stored(key) {
    try {
        return localStorage.getItem(key);
    } catch {
        return null; // storage refused, as a browser may for a page's data
    }
}

export function store(key, text) {
    try {
        localStorage.setItem(key, text);
    } catch {
        // Full or refused: the work stays in the page, and downloading keeps it.
    }
}

// The last download's address is let go at the next one, once the browser has it.
let lastDownload = null;

// The program the page opens with: the one kept, else the example.
export const keptProgram = () => stored(storageKeys.program) ?? exampleProgram;
export const keepProgram = (text) => store(storageKeys.program, text);

export function download(name, text, type) {
    if (lastDownload)
        URL.revokeObjectURL(lastDownload);
    lastDownload = URL.createObjectURL(new Blob([text], { type }));
    const link = document.createElement("a");
    link.href = lastDownload;
    link.download = name;
    link.click();
}

// A block file by its name; any other file is taken for a program.
export const isBlockFile = (name) => /\.json$/i.test(name);
