// SPDX-License-Identifier: GPL-3.0-or-later
// Block programs for the page's tests, as Blockly's JSON serialization, each with the
// exact Python the page makes of it.

// A block with its fields, its inputs and any more of it: extraState.
const block = (type, fields = {}, inputs = {}, more = {}) => ({ type, fields, inputs, ...more });
// Statement blocks one after the other, as an input holds them.
const stack = (first, ...rest) =>
    ({ block: rest.length ? { ...first, next: stack(...rest) } : first });
const value = (type, fields, inputs) => ({ block: block(type, fields, inputs) });
const number = (n) => ({ shadow: block("math_number", { NUM: n }) });
const get = (id) => value("variables_get", { VAR: { id } });
const compare = (op, a, b) => value("logic_compare", { OP: op }, { A: a, B: b });
const lineSensor = (index) => value("rovanta_line", {}, { INDEX: number(index) });
const motors = (left, right) =>
    block("rovanta_motors", {}, { LEFT: left, RIGHT: right });
const drive = (direction, speed) =>
    block("rovanta_drive", { DIRECTION: direction }, { SPEED: number(speed) });
const program = (blocks, variables = []) =>
    ({ blocks: { languageVersion: 0, blocks }, variables });

const lineFollower = program([stack(
    block("rovanta_ir", { ON: "True" }),
    block("controls_whileUntil", { MODE: "WHILE" }, {
        BOOL: value("logic_boolean", { BOOL: "TRUE" }),
        DO: stack(block("controls_if", {}, {
            IF0: compare("GT", lineSensor(3), value("math_number", { NUM: 500 })),
            DO0: stack(motors(number(30), number(60))),
            IF1: compare("GT", lineSensor(4), value("math_number", { NUM: 500 })),
            DO1: stack(motors(number(60), number(30))),
            ELSE: stack(drive("FORWARD_LEFT", 40)),
        }, { extraState: { elseIfCount: 1, hasElse: true } })),
    })).block]);

const loopWithVariable = program([stack(
    block("variables_set", { VAR: { id: "near" } }, { VALUE: value("math_number", { NUM: 0 }) }),
    block("controls_repeat_ext", {}, {
        TIMES: number(10),
        DO: stack(
            block("controls_if", {}, {
                IF0: value("logic_operation", { OP: "OR" }, {
                    A: compare("LT", value("rovanta_sonar"), value("math_number", { NUM: 20 })),
                    B: value("rovanta_obstacle", { SIDE: "left" }),
                }),
                DO0: stack(block("math_change", { VAR: { id: "near" } }, { DELTA: number(1) }),
                           block("rovanta_brake")),
                ELSE: stack(drive("FORWARD", 50)),
            }, { extraState: { hasElse: true } }),
            block("rovanta_sleep", {}, { SECONDS: number(0.1) })),
    }),
    block("rovanta_log", { NAME: "near" }, { VALUE: get("near") }),
    block("rovanta_lcd", { LINE: "2" }, { TEXT: get("near") })).block],
    [{ name: "near", id: "near" }]);

const withFunction = program([
    { ...block("procedures_defnoreturn", { NAME: "spin" }, {
        STACK: stack(
            motors(get("speed"), value("math_single", { OP: "NEG" }, { NUM: get("speed") })),
            block("rovanta_sleep", {}, { SECONDS: number(0.5) }),
            block("rovanta_brake")),
    }, { extraState: { params: [{ name: "speed", id: "speed" }] } }), x: 0, y: 0 },
    { ...stack(
        block("controls_for", { VAR: { id: "i" } }, {
            FROM: number(1), TO: number(3), BY: number(1),
            DO: stack(
                block("procedures_callnoreturn", {}, {
                    ARG0: value("math_arithmetic", { OP: "MULTIPLY" },
                                { A: get("i"), B: value("math_number", { NUM: 20 }) }),
                }, { extraState: { name: "spin", params: ["speed"] } }),
                block("text_print", {}, { TEXT: value("rovanta_compass", { AXIS: "bearing" }) })),
        }),
        block("rovanta_servo", { NAME: "PAN" }, { POSITION: number(128) }),
        block("rovanta_buzzer", {}, { HERTZ: number(440) }),
        block("rovanta_buzzer_off")).block, x: 0, y: 200 },
], [{ name: "speed", id: "speed" }, { name: "i", id: "i" }]);

export const programs = [
    ["a line follower", lineFollower, `import rovanta


with rovanta.Robot() as robot:
    robot.ir(True)
    while True:
        if robot.lines()[3] > 500:
            robot.motors(30, 60)
        elif robot.lines()[4] > 500:
            robot.motors(60, 30)
        else:
            robot.drive(rovanta.Direction.FORWARD_LEFT, 40)
`],
    ["a loop with a condition and a variable", loopWithVariable, `import rovanta

near = None


with rovanta.Robot() as robot:
    near = 0
    for count in range(10):
        if robot.sonar() < 20 or robot.obstacles().left:
            near += 1
            robot.brake()
        else:
            robot.drive(rovanta.Direction.FORWARD, 50)
        robot.sleep(0.1)
    robot.log('near', near)
    robot.lcd(2, str(near))
`],
    ["a function", withFunction, `import rovanta

speed = None
i = None

def spin(speed):
    global i
    robot.motors(speed, -speed)
    robot.sleep(0.5)
    robot.brake()


with rovanta.Robot() as robot:
    for i in range(1, 4):
        spin(i * 20)
        print(robot.compass().bearing)
    robot.servo(rovanta.Servo.PAN, 128)
    robot.buzzer(440)
    robot.buzzer_off()
`],
];
