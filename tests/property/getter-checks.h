// One random getter call, timed and checked against the documented range of its result.
#pragma once

#include <cstdint>

#include "property-support.h"

namespace morvik::property {

// Calls a getter picked by `rng` for `address`. When `unknown` is true the address is one that is
// never registered, and the result must be exactly the fixed result for unregistered addresses.
void callRandomGetter(Rng &rng, Violations &v, int32_t address, bool unknown);

} // namespace morvik::property
