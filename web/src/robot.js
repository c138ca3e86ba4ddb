// SPDX-License-Identifier: GPL-3.0-or-later
// The page's simulated robot for the program's rovanta._core (web/python/_core.py): a
// lockstep run of the simulator and the client library's core on it, both the module's
// (web/core/simrun.cpp). Each call answers [kind, value]: kind empty, a rovanta error's
// kind with its message as the value, or "RunEnded" once the run's time limit is
// reached. `onCall` hears of every call, for the page's watch on the program's progress.
import { names } from "./simulator.js";

// How the page ended a run, in the worker's control[1].
export const Ended = { no: 0, stop: 1, hung: 2 };
// No robot call for this long, in s of real time: the program hangs, as rovanta run's
// --hang-limit says by default.
export const HangLimitS = 10;

const Getters = ["is_open", "has_driven", "port", "baud", "timeout", "quiet_gap"];
const Calls = ["open", "close", "brake_and_close", "set_timeout", "set_quiet_gap", "battery",
               "obstacles", "button", "compass", "sonar", "lines", "analog", "lcd", "led", "ir",
               "motors", "brake", "buzzer", "servo", "drive", "sleep", "time", "log", "log_text",
               "record", "note_wall_sleep"];

export function robotModule(sim, currentRun, onCall) {
    const made = [];
    const robot = () => {
        const run = currentRun();
        const calls = new sim.Robot(run);
        made.push(calls);
        const methods = {};
        for (const name of Getters)
            methods[name] = () => calls[name]();
        for (const name of Calls) {
            methods[name] = (...args) => {
                onCall();
                const result = calls[name](...args);
                if (run.timeLimitReached())
                    return ["RunEnded", "the run's time limit is reached"];
                return result.kind ? [result.kind, result.message] : ["", result.value ?? null];
            };
        }
        return methods;
    };
    return {
        module: { robot, version: sim.version(), DEFAULT_BAUD: sim.DEFAULT_BAUD, PORT: sim.PORT,
                  DIRECTIONS: names(sim.directionNames()), SERVOS: names(sim.servoNames()),
                  ports: () => names(sim.ports()) },
        // The robots of the run that ended, no longer used.
        release: () => made.splice(0).forEach((calls) => calls.delete()),
    };
}
