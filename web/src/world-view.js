// SPDX-License-Identifier: GPL-3.0-or-later
// Draws a world from above, north up, from the geometry the simulator gives (cm, x east,
// y north, bearings in degrees clockwise from north), and the robot at its pose.
export const colours = {
    floor: "#f4f1e8",
    wall: "#4a4a4a",
    box: "#b07a3b",
    line: "#111111",
    robot: "#1f6fd1",
};
const BodyRadius = 8; // cm, as the simulator's robot

export function drawWorld(canvas, world, pose) {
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

    if (pose)
        drawRobot(g, at(([pose.x, pose.y])), pose.bearing, BodyRadius * scale);
}

function drawRobot(g, [x, y], bearing, radius) {
    const angle = (bearing * Math.PI) / 180;
    g.fillStyle = colours.robot;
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
