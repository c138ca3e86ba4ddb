// SPDX-License-Identifier: GPL-3.0-or-later
// Where the robot plugs into the worker: a lockstep run of the simulator that answers
// request lines. The client library, built to WebAssembly, will speak to it through
// request(); until then the worker only greets it.
import { loadSimulator } from "./simulator.js";

export async function openRobot({ world = "circle", seed = "0", profile = "ideal",
                                  timeLimitS = 60 } = {}) {
    const sim = await loadSimulator();
    if (!sim)
        return null;
    const run = new sim.SimRun(world, seed, profile, timeLimitS);
    if (run.error()) {
        const error = run.error();
        run.delete();
        throw new Error(error);
    }
    return {
        request: (line) => run.answer(line),
        pose: () => run.pose(),
        record: () => run.record(),
        close: () => run.delete(),
    };
}
