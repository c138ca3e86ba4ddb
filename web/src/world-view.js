// SPDX-License-Identifier: GPL-3.0-or-later
// Draws a world from above, north up, from the geometry the simulator gives (cm, x east,
// y north, bearings in degrees clockwise from north), and the robot at its pose; for a
// replay, recorded runs as well: each one's path so far and its robot.
export const colours = {
    floor: "#f4f1e8",
    wall: "#4a4a4a",
    box: "#b07a3b",
    line: "#111111",
    robot: "#1f6fd1",
    path: "#8ab4e8",
    ghost: "#f0a050",
    ghostPath: "#f6cb9c",
};
const BodyRadius = 8; // cm, as the simulator's robot

// runs: [{ path: [[x, y], ...], pose, colour, pathColour }], drawn in order under `pose`,
// the paths first, then their robots.
export function drawWorld(canvas, world, pose, runs = []) {
    const g = canvas.getContext("2d");
    const scale = Math.min(canvas.width / world.width, canvas.height / world.depth);
    const at = ([x, y]) => [x * scale, (world.depth - y) * scale];
    g.clearRect(0, 0, canvas.width, canvas.height);
    g.fillStyle = colours.floor;
    g.fillRect(0, 0, world.width * scale, world.depth * scale);
    g.lineCap = "round";
    g.lineJoin = "round";

    g.strokeStyle = colours.line;
    for (const line of world.lines) {
        g.lineWidth = Math.max(1, line.width * scale);
        g.beginPath();
        line.points.forEach((p, i) => (i ? g.lineTo(...at(p)) : g.moveTo(...at(p))));
        if (line.closed)
            g.closePath();
        g.stroke();
    }

    g.fillStyle = colours.box;
    for (const box of world.boxes) {
        g.save();
        g.translate(...at([box.x, box.y]));
        g.rotate((box.angle * Math.PI) / 180);
        g.fillRect((-box.width / 2) * scale, (-box.depth / 2) * scale, box.width * scale,
                   box.depth * scale);
        g.restore();
    }

    g.strokeStyle = colours.wall;
    g.lineWidth = 3;
    g.strokeRect(1.5, 1.5, world.width * scale - 3, world.depth * scale - 3);
    for (const [from, to] of world.walls) {
        g.beginPath();
        g.moveTo(...at(from));
        g.lineTo(...at(to));
        g.stroke();
    }

    g.lineWidth = 2;
    for (const run of runs) {
        g.strokeStyle = run.pathColour;
        g.beginPath();
        run.path.forEach((p, i) => (i ? g.lineTo(...at(p)) : g.moveTo(...at(p))));
        g.stroke();
    }
    for (const run of runs.filter((r) => r.pose))
        drawRobot(g, at([run.pose.x, run.pose.y]), run.pose.bearing, BodyRadius * scale, run.colour);
    if (pose)
        drawRobot(g, at(([pose.x, pose.y])), pose.bearing, BodyRadius * scale);
}

function drawRobot(g, [x, y], bearing, radius, colour = colours.robot) {
    const angle = (bearing * Math.PI) / 180;
    g.fillStyle = colour;
    g.beginPath();
    g.arc(x, y, radius, 0, 2 * Math.PI);
    g.fill();
    g.strokeStyle = "#ffffff";
    g.lineWidth = Math.max(1, radius / 4);
    g.beginPath();
    g.moveTo(x, y);
    g.lineTo(x + Math.sin(angle) * radius, y - Math.cos(angle) * radius);
    g.stroke();
}
