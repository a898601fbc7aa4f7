// Which library a build of a program runs on. Every program is built twice from the same objects:
// PROGRAM links morvik-link (the hardware) and the object of morvik-program-on-hardware, PROGRAM-sim
// links morvik-link-sim and that of morvik-program-on-simulator. The choice is made at link time,
// as the library's libusb is.
#pragma once

namespace morvik::program {

// True in the simulator build. `PROGRAM --sim` hands over (handOverToSimulatorBuild()) where it is
// false; the simulator build takes --sim and goes on.
extern const bool kOnSimulator;

} // namespace morvik::program
