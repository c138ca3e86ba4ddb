// SPDX-License-Identifier: GPL-3.0-or-later
// "rovanta run --picture FILE": the run goes on as without it, then its path picture
// (SVG or PNG, by the name's ending) is drawn from its record.
#ifndef ROVANTA_PICTURE_H
#define ROVANTA_PICTURE_H

#include <ostream>
#include <string>
#include <vector>

namespace RovantaCli {

// Throws UsageError, naming the formats, unless FILE ends in .svg or .png.
void checkPictureName(const std::string &file);

// Runs robot-sim (`program`, with the arguments `passed`, "robot-sim" first) as a child,
// with a record of its own if none was asked for, then draws the picture. Returns the
// child's exit status, or 1 when the picture cannot be made.
int runWithPicture(const std::string &program, std::vector<std::string> passed,
                   const std::string &picture, std::ostream &err);

} // namespace RovantaCli

#endif // ROVANTA_PICTURE_H
