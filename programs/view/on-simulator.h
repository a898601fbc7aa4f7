// Which library this build of morvik-view runs on: the hardware's or the simulator's.
#pragma once

extern const bool kOnSimulator;
