// Entry point of one backend's extension module; the module's name comes from the build.
#include "bindings.h"

namespace py = pybind11;

PYBIND11_MODULE(MORVIK_PY_MODULE_NAME, m) {
  m.doc() = "Native layer of the morvik package: the C API of libmorvik-link, one backend.";
  m.attr("__version__") = MORVIK_PY_VERSION;
#ifdef MORVIK_PY_WITH_SIM
  m.attr("backend") = "sim";
#else
  m.attr("backend") = "hardware";
#endif
  morvik::python::bindConstants(m);
  morvik::python::bindLink(m);
  morvik::python::bindSwarmArrays(m);
  morvik::python::bindDeliveryWaits(m);
  morvik::python::bindView(m);
#ifdef MORVIK_PY_WITH_TRACK
  morvik::python::bindTrack(m);
#endif
#ifdef MORVIK_PY_WITH_SIM
  morvik::python::bindSim(m);
#endif
}
