// SPDX-License-Identifier: GPL-3.0-or-later
// The default quiet gap after which a reply without a line end counts as complete.
#ifndef ROVANTA_QUIETGAP_H
#define ROVANTA_QUIETGAP_H

namespace rovanta {

// Four character times at this speed plus the adapter's latency, in whole milliseconds
// rounded up.
int defaultQuietGap(int baud, double adapterLatencyMs);

} // namespace rovanta

#endif // ROVANTA_QUIETGAP_H
