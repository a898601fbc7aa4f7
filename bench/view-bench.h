#pragma once

namespace morvik::bench {

// Exchange period of 100 robots with the live view serving its event stream to five pages, and
// without the view, alternating in the same run; `seconds` per side in all.
void runViewBench(double seconds);

} // namespace morvik::bench
