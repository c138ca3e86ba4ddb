// SPDX-License-Identifier: GPL-3.0-or-later
// The Blockly workspace with a small toolbox, and its program as Python.
import * as Blockly from "blockly";
import { pythonGenerator } from "blockly/python";

const toolbox = {
    kind: "flyoutToolbox",
    contents: [
        { kind: "block", type: "controls_repeat_ext",
          inputs: { TIMES: { shadow: { type: "math_number", fields: { NUM: 3 } } } } },
        { kind: "block", type: "controls_if" },
        { kind: "block", type: "logic_compare" },
        { kind: "block", type: "math_number" },
        { kind: "block", type: "math_arithmetic" },
        { kind: "block", type: "text" },
        { kind: "block", type: "text_print" },
    ],
};

// Indented as the editor indents.
pythonGenerator.INDENT = "    ";

export function createBlocks(parent) {
    return Blockly.inject(parent, {
        toolbox,
        media: "blockly-media/",
        sounds: false,
        trashcan: false,
    });
}

export function blocksToPython(workspace) {
    return pythonGenerator.workspaceToCode(workspace);
}
