// SPDX-License-Identifier: GPL-3.0-or-later
// The Blockly workspace, its toolbox and its program as Python: the robot's own blocks
// (robot-blocks.js) beside Blockly's loops, logic, math, text, lists, variables and
// functions. The Python is a whole program, as on the desktop.
import * as Blockly from "blockly";
import { Order, pythonGenerator } from "blockly/python";
import { robotBlockTypes } from "./robot-blocks.js";

const block = (type, inputs) => (inputs ? { kind: "block", type, inputs } : { kind: "block", type });
const number = (value) => ({ shadow: { type: "math_number", fields: { NUM: value } } });
const text = (value) => ({ shadow: { type: "text", fields: { TEXT: value } } });

const toolbox = {
    kind: "categoryToolbox",
    contents: [
        { kind: "category", name: "Sensors", colour: "160",
          contents: robotBlockTypes.sensors.map(([type, inputs]) => block(type, inputs)) },
        { kind: "category", name: "Robot", colour: "20",
          contents: robotBlockTypes.actions.map(([type, inputs]) => block(type, inputs)) },
        { kind: "category", name: "Loops", colour: "120", contents: [
            block("controls_repeat_ext", { TIMES: number(3) }),
            block("controls_whileUntil"),
            block("controls_for", { FROM: number(1), TO: number(10), BY: number(1) }),
            block("controls_forEach"),
            block("controls_flow_statements"),
        ] },
        { kind: "category", name: "Logic", colour: "210", contents: [
            block("controls_if"),
            { kind: "block", type: "controls_if", extraState: { hasElse: true } },
            block("logic_compare"),
            block("logic_operation"),
            block("logic_negate"),
            block("logic_boolean"),
        ] },
        { kind: "category", name: "Math", colour: "230", contents: [
            block("math_number"),
            block("math_arithmetic", { A: number(1), B: number(1) }),
            block("math_single", { NUM: number(9) }),
            block("math_round", { NUM: number(3.1) }),
            block("math_modulo", { DIVIDEND: number(64), DIVISOR: number(10) }),
            block("math_constrain", { VALUE: number(50), LOW: number(-100), HIGH: number(100) }),
            block("math_random_int", { FROM: number(1), TO: number(100) }),
        ] },
        { kind: "category", name: "Text", colour: "160", contents: [
            block("text"),
            block("text_join"),
            block("text_print", { TEXT: text("hello") }),
        ] },
        { kind: "category", name: "Lists", colour: "260", contents: [
            block("lists_create_with"),
            block("lists_getIndex"),
            block("lists_length"),
        ] },
        { kind: "category", name: "Variables", colour: "330", custom: "VARIABLE" },
        { kind: "category", name: "Functions", colour: "290", custom: "PROCEDURE" },
    ],
};

// Indented as the editor indents; the program's own names never take the robot's.
pythonGenerator.INDENT = "    ";
pythonGenerator.addReservedWords("rovanta,robot");

// A counter changed as Python changes one; a function starts with no comment of its own.
pythonGenerator.forBlock.math_change = (block, generator) => {
    const name = generator.getVariableName(block.getFieldValue("VAR"));
    return `${name} += ${generator.valueToCode(block, "DELTA", Order.NONE) || "0"}\n`;
};
Blockly.Msg.PROCEDURES_DEFNORETURN_COMMENT = "";
Blockly.Msg.PROCEDURES_DEFRETURN_COMMENT = "";

// The blocks' statements run inside the robot's with block, after the imports, the
// variables and the functions, which stay at the top level.
const finish = pythonGenerator.finish;
pythonGenerator.finish = function (code) {
    this.definitions_ = { import_rovanta: "import rovanta", ...this.definitions_ };
    const body = code.trim() ? code : "pass\n";
    return finish.call(this, "with rovanta.Robot() as robot:\n" + this.prefixLines(body, this.INDENT));
};

export { Blockly };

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

// The workspace as Blockly's JSON serialization, and back.
export function saveBlocks(workspace) {
    return Blockly.serialization.workspaces.save(workspace);
}

export function loadBlocks(workspace, state) {
    Blockly.serialization.workspaces.load(state, workspace);
}

// Calls back after every change of the blocks themselves, not of the view.
export function onBlocksChange(workspace, callback) {
    workspace.addChangeListener((event) => {
        if (!event.isUiEvent)
            callback();
    });
}
