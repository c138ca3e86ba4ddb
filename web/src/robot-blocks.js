// SPDX-License-Identifier: GPL-3.0-or-later
// The robot's blocks: one for each call of rovanta.Robot, with the API's names and
// units, and their Python. Directions and servos are the API's enums.
import * as Blockly from "blockly";
import { Order, pythonGenerator } from "blockly/python";

const sensorColour = 160;
const actionColour = 20;

const directions = ["FORWARD", "FORWARD_RIGHT", "RIGHT", "BACK_RIGHT", "BACK", "BACK_LEFT",
                    "LEFT", "FORWARD_LEFT"];
const servos = ["PAN", "TILT", "LIFT", "GRIP"];
// The enum's value as the dropdown shows it: "forward-right" for FORWARD_RIGHT.
const choices = (names) => names.map((name) => [name.toLowerCase().replace("_", "-"), name]);
const onOff = [["on", "True"], ["off", "False"]];

// A value block: [type, message, its inputs and fields, the output's check, the Python].
const sensors = [
    ["rovanta_battery", "battery volts", [], "Number", () => "robot.battery()"],
    ["rovanta_obstacle", "obstacle on the %1",
     [{ type: "field_dropdown", name: "SIDE", options: [["left", "left"], ["right", "right"]] }],
     "Boolean", (b) => `robot.obstacles().${b.getFieldValue("SIDE")}`],
    ["rovanta_button", "button held (0 for none)", [], "Number", () => "robot.button()"],
    ["rovanta_compass", "compass %1 degrees",
     [{ type: "field_dropdown", name: "AXIS",
        options: [["bearing", "bearing"], ["roll", "roll"], ["pitch", "pitch"]] }],
     "Number", (b) => `robot.compass().${b.getFieldValue("AXIS")}`],
    ["rovanta_sonar", "sonar cm", [], "Number", () => "robot.sonar()"],
    ["rovanta_line", "line sensor %1 (0 left .. 7 right)",
     [{ type: "input_value", name: "INDEX", check: "Number" }],
     "Number", (b, g) => `robot.lines()[${g.valueToCode(b, "INDEX", Order.NONE) || "0"}]`],
    ["rovanta_lines", "line sensors (list)", [], "Array", () => "robot.lines()"],
    ["rovanta_analog", "analog input %1 %2",
     [{ type: "input_value", name: "CHANNEL", check: "Number" },
      { type: "field_dropdown", name: "PART", options: [["volts", "volts"], ["raw", "raw"]] }],
     "Number", (b, g) => `robot.analog(${g.valueToCode(b, "CHANNEL", Order.NONE) || "0"})`
                         + `.${b.getFieldValue("PART")}`],
    ["rovanta_time", "robot time s", [], "Number", () => "robot.time()"],
];

const value = (b, g, name, fallback = "0") => g.valueToCode(b, name, Order.NONE) || fallback;

// A statement block: [type, message, its inputs and fields, the Python].
const actions = [
    ["rovanta_motors", "motors left %1 right %2 (-100..100)",
     [{ type: "input_value", name: "LEFT", check: "Number" },
      { type: "input_value", name: "RIGHT", check: "Number" }],
     (b, g) => `robot.motors(${value(b, g, "LEFT")}, ${value(b, g, "RIGHT")})`],
    ["rovanta_drive", "drive %1 speed %2 (0..100)",
     [{ type: "field_dropdown", name: "DIRECTION", options: choices(directions) },
      { type: "input_value", name: "SPEED", check: "Number" }],
     (b, g) => `robot.drive(rovanta.Direction.${b.getFieldValue("DIRECTION")}, `
               + `${value(b, g, "SPEED")})`],
    ["rovanta_brake", "brake", [], () => "robot.brake()"],
    ["rovanta_sleep", "wait %1 seconds",
     [{ type: "input_value", name: "SECONDS", check: "Number" }],
     (b, g) => `robot.sleep(${value(b, g, "SECONDS")})`],
    ["rovanta_led", "LED %1", [{ type: "field_dropdown", name: "ON", options: onOff }],
     (b) => `robot.led(${b.getFieldValue("ON")})`],
    ["rovanta_ir", "IR emitters %1", [{ type: "field_dropdown", name: "ON", options: onOff }],
     (b) => `robot.ir(${b.getFieldValue("ON")})`],
    ["rovanta_lcd", "display line %1 shows %2",
     [{ type: "field_dropdown", name: "LINE", options: [["1", "1"], ["2", "2"]] },
      { type: "input_value", name: "TEXT" }],
     (b, g) => {
         const text = value(b, g, "TEXT", "''");
         const isText = b.getInputTargetBlock("TEXT")?.type === "text";
         return `robot.lcd(${b.getFieldValue("LINE")}, ${isText ? text : `str(${text})`})`;
     }],
    ["rovanta_buzzer", "buzzer %1 Hz (31..12000)",
     [{ type: "input_value", name: "HERTZ", check: "Number" }],
     (b, g) => `robot.buzzer(${value(b, g, "HERTZ")})`],
    ["rovanta_buzzer_off", "buzzer off", [], () => "robot.buzzer_off()"],
    ["rovanta_servo", "servo %1 to %2 (0..255)",
     [{ type: "field_dropdown", name: "NAME", options: choices(servos) },
      { type: "input_value", name: "POSITION", check: "Number" }],
     (b, g) => `robot.servo(rovanta.Servo.${b.getFieldValue("NAME")}, `
               + `${value(b, g, "POSITION")})`],
    ["rovanta_log", "log %1 value %2",
     [{ type: "field_input", name: "NAME", text: "name" },
      { type: "input_value", name: "VALUE" }],
     (b, g) => `robot.log(${g.quote_(b.getFieldValue("NAME"))}, ${value(b, g, "VALUE")})`],
];

// Each block's tooltip: its Python, and what it does.
const tooltips = {
    rovanta_battery: "robot.battery(): the battery's voltage, in volts",
    rovanta_obstacle: "robot.obstacles(): true where something is near (the IR emitters on)",
    rovanta_button: "robot.button(): the push button held, 1, 2 or 3, or 0 for none",
    rovanta_compass: "robot.compass(): bearing 0..359 (0 north, 90 east), roll and pitch",
    rovanta_sonar: "robot.sonar(): the distance to what is straight ahead, in cm",
    rovanta_line: "robot.lines()[n]: line sensor n, 0..1023, higher is darker",
    rovanta_lines: "robot.lines(): the eight line sensors, left to right",
    rovanta_analog: "robot.analog(channel): analog input 0..5, raw 0..1023 or volts 0..5",
    rovanta_time: "robot.time(): seconds on the robot's clock",
    rovanta_motors: "robot.motors(left, right): the motor duties, negative for reverse",
    rovanta_drive: "robot.drive(direction, speed): drives as the drive pad does",
    rovanta_brake: "robot.brake(): brakes both motors",
    rovanta_sleep: "robot.sleep(seconds): waits on the robot's clock",
    rovanta_led: "robot.led(on): switches the LED",
    rovanta_ir: "robot.ir(on): switches the obstacle sensors' IR emitters",
    rovanta_lcd: "robot.lcd(line, text): at most 16 characters on line 1 or 2",
    rovanta_buzzer: "robot.buzzer(hertz): sounds the buzzer; 0 stops it",
    rovanta_buzzer_off: "robot.buzzer_off(): stops the buzzer",
    rovanta_servo: "robot.servo(name, position): moves a servo",
    rovanta_log: "robot.log(name, value): a value of the program's own in the run record",
};

Blockly.common.defineBlocksWithJsonArray([
    ...sensors.map(([type, message0, args0, output]) => ({
        type, message0, args0, output, colour: sensorColour, inputsInline: true,
        tooltip: tooltips[type] })),
    ...actions.map(([type, message0, args0]) => ({
        type, message0, args0, previousStatement: null, nextStatement: null,
        colour: actionColour, inputsInline: true, tooltip: tooltips[type] })),
]);
for (const [type, , , , python] of sensors)
    pythonGenerator.forBlock[type] = (b, g) => [python(b, g), Order.MEMBER];
for (const [type, , , python] of actions)
    pythonGenerator.forBlock[type] = (b, g) => python(b, g) + "\n";

// The toolbox's blocks, with numbers to start from in their inputs.
const shadows = { INDEX: 0, CHANNEL: 0, LEFT: 50, RIGHT: 50, SPEED: 50, SECONDS: 1,
                  HERTZ: 440, POSITION: 128 };
function toolboxInputs(args) {
    const inputs = {};
    for (const { type, name } of args) {
        if (type !== "input_value")
            continue;
        if (name in shadows)
            inputs[name] = { shadow: { type: "math_number", fields: { NUM: shadows[name] } } };
        else
            inputs[name] = { shadow: { type: "text", fields: { TEXT: "hello" } } };
    }
    return Object.keys(inputs).length ? inputs : undefined;
}

export const robotBlockTypes = {
    sensors: sensors.map(([type, , args]) => [type, toolboxInputs(args)]),
    actions: actions.map(([type, , args]) => [type, toolboxInputs(args)]),
};
