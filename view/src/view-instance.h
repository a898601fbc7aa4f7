// Serving the view from a source other than the live swarm: the programs' recording replay and
// network reader use it; morvikViewStart() is startView() with the live swarm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "snapshot-source.h"

namespace morvik::view {

// As morvikViewStart(), with snapshots from `source` (which the view owns from now on and destroys
// in morvikViewStop(), after the last call to it). 0 when serving, -1 with one line on standard error.
int startView(const char *bindAddress, uint16_t port, std::unique_ptr<SnapshotSource> source);

// The bytes the view's event streams hold to send now (0 when not serving): what slow pages cost,
// for the tests and the bench. Thread-safe.
std::size_t streamBytesHeld();

} // namespace morvik::view
