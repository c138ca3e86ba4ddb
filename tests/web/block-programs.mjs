// SPDX-License-Identifier: GPL-3.0-or-later
// Block programs for the page's tests, as Blockly's JSON serialization, each with the
// exact Python the page makes of it.
const num = (n) => ({ shadow: { type: "math_number", fields: { NUM: n } } });
const numBlock = (n) => ({ block: { type: "math_number", fields: { NUM: n } } });
const line = (i) => ({ block: { type: "rovanta_line", inputs: { INDEX: num(i) } } });
const compare = (op, a, b) => ({ block: { type: "logic_compare", fields: { OP: op }, inputs: { A: a, B: b } } });
const motors = (l, r, next) => ({ type: "rovanta_motors", inputs: { LEFT: num(l), RIGHT: num(r) }, ...(next ? { next: { block: next } } : {}) });
const v = (id) => ({ block: { type: "variables_get", fields: { VAR: { id } } } });

export const programs = [
  ["a line follower", { blocks: { languageVersion: 0, blocks: [{
      type: "rovanta_ir", fields: { ON: "True" }, next: { block: {
      type: "controls_whileUntil", fields: { MODE: "WHILE" },
      inputs: { BOOL: { block: { type: "logic_boolean", fields: { BOOL: "TRUE" } } },
        DO: { block: { type: "controls_if", extraState: { elseIfCount: 1, hasElse: true },
          inputs: {
            IF0: compare("GT", line(3), numBlock(500)), DO0: { block: motors(30, 60) },
            IF1: compare("GT", line(4), numBlock(500)), DO1: { block: motors(60, 30) },
            ELSE: { block: { type: "rovanta_drive", fields: { DIRECTION: "FORWARD_LEFT" }, inputs: { SPEED: num(40) } } } } } } } } } }] } },
   `import rovanta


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
  ["a loop with a condition and a variable", {
    variables: [{ name: "near", id: "v1" }],
    blocks: { languageVersion: 0, blocks: [{
      type: "variables_set", fields: { VAR: { id: "v1" } }, inputs: { VALUE: numBlock(0) }, next: { block: {
      type: "controls_repeat_ext", inputs: { TIMES: num(10), DO: { block: {
        type: "controls_if", extraState: { hasElse: true }, inputs: {
          IF0: { block: { type: "logic_operation", fields: { OP: "OR" }, inputs: {
              A: compare("LT", { block: { type: "rovanta_sonar" } }, numBlock(20)),
              B: { block: { type: "rovanta_obstacle", fields: { SIDE: "left" } } } } } },
          DO0: { block: { type: "math_change", fields: { VAR: { id: "v1" } }, inputs: { DELTA: num(1) }, next: { block: { type: "rovanta_brake" } } } },
          ELSE: { block: { type: "rovanta_drive", fields: { DIRECTION: "FORWARD" }, inputs: { SPEED: num(50) } } } },
        next: { block: { type: "rovanta_sleep", inputs: { SECONDS: num(0.1) } } } } } } ,
      next: { block: { type: "rovanta_log", fields: { NAME: "near" }, inputs: { VALUE: v("v1") }, next: { block: {
        type: "rovanta_lcd", fields: { LINE: "2" }, inputs: { TEXT: v("v1") } } } } } } } }] } },
   `import rovanta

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
  ["a function", {
    variables: [{ name: "speed", id: "p1" }, { name: "i", id: "i1" }],
    blocks: { languageVersion: 0, blocks: [
      { type: "procedures_defnoreturn", x: 0, y: 0, extraState: { params: [{ name: "speed", id: "p1" }] },
        fields: { NAME: "spin" }, inputs: { STACK: { block: {
          type: "rovanta_motors", inputs: { LEFT: v("p1"), RIGHT: { block: { type: "math_single", fields: { OP: "NEG" }, inputs: { NUM: v("p1") } } } },
          next: { block: { type: "rovanta_sleep", inputs: { SECONDS: num(0.5) }, next: { block: { type: "rovanta_brake" } } } } } } } },
      { type: "controls_for", x: 0, y: 200, fields: { VAR: { id: "i1" } }, inputs: { FROM: num(1), TO: num(3), BY: num(1),
          DO: { block: { type: "procedures_callnoreturn", extraState: { name: "spin", params: ["speed"] },
            inputs: { ARG0: { block: { type: "math_arithmetic", fields: { OP: "MULTIPLY" }, inputs: { A: v("i1"), B: numBlock(20) } } } },
            next: { block: { type: "text_print", inputs: { TEXT: { block: { type: "rovanta_compass", fields: { AXIS: "bearing" } } } } } } } } },
        next: { block: { type: "rovanta_servo", fields: { NAME: "PAN" }, inputs: { POSITION: num(128) }, next: { block: {
          type: "rovanta_buzzer", inputs: { HERTZ: num(440) }, next: { block: { type: "rovanta_buzzer_off" } } } } } } },
    ] } },
   `import rovanta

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
