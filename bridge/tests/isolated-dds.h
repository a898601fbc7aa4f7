// Tests of the bridge talk DDS on the loopback interface; a tag of their own keeps them from
// meeting the participants of other tests (or a bridge someone runs) on the same machine, and a
// port range of their own keeps suites running side by side from using up each other's indexes.
#pragma once

#include <string>

namespace morvik::dds::testing {

// Sets CYCLONEDDS_URI to the loopback configuration with a discovery tag unique to this process
// and a port base picked at random.
void useIsolatedLoopback();

} // namespace morvik::dds::testing
