// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's core built to WebAssembly (web/core/simrun.cpp), from the site's own
// rovanta-sim.mjs and .wasm; null when the site was built without them.
let loading = null;

export function loadSimulator() {
    if (!loading) {
        const url = new URL("./rovanta-sim.mjs", import.meta.url).href;
        loading = import(url).then((module) => module.default(), () => null);
    }
    return loading;
}

// The module's list of names as an array.
export function names(list) {
    const result = [];
    for (let i = 0; i < list.size(); ++i)
        result.push(list.get(i));
    list.delete();
    return result;
}
