// The pieces of the extension module: each binds one part of the C API into the module.
#pragma once

#include <pybind11/pybind11.h>

namespace morvik::python {

// The public header's shared constants (capacity, robots per packet, flag bits).
void bindConstants(pybind11::module_ &m);
// The library's own functions under their C names, the raw layer the Python classes stand on.
void bindLink(pybind11::module_ &m);
// Whole-swarm reads and writes as numpy arrays, looping in C++.
void bindSwarmArrays(pybind11::module_ &m);
// Delivery waits that let signals through and end when the swarm closes.
void bindDeliveryWaits(pybind11::module_ &m);
// The live view in the browser.
void bindView(pybind11::module_ &m);
// The camera tracker (where it is built).
void bindTrack(pybind11::module_ &m);
// The simulator's control functions (the simulator's module only).
void bindSim(pybind11::module_ &m);

} // namespace morvik::python
