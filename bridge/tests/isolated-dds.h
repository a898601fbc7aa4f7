// Tests of the bridge talk DDS on the loopback interface; a tag of their own keeps them from
// meeting the participants of other tests (or a bridge someone runs) on the same machine.
#pragma once

#include <string>

namespace morvik::dds::testing {

// Sets CYCLONEDDS_URI to the loopback configuration with a discovery tag unique to this process.
void useIsolatedLoopback();

} // namespace morvik::dds::testing
