// The live view in the browser, served from the process that runs the swarm. Its objects are linked
// into each backend's module, so the view reads the library instance that module runs on.
#include "bindings.h"

#include <morvik-view.h>

#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <string>

namespace py = pybind11;

namespace morvik::python {

void bindView(py::module_ &m) {
  m.def(
      "morvikViewStart",
      [](std::optional<std::string> bind, std::uint16_t port) {
        py::gil_scoped_release release;
        return morvikViewStart(bind ? bind->c_str() : nullptr, port);
      },
      py::arg("bind_address"), py::arg("port"));
  m.def("morvikViewStop", &morvikViewStop, py::call_guard<py::gil_scoped_release>());
  m.def("morvikViewPort", &morvikViewPort);
  m.def(
      "morvikViewAllowHost", [](const std::string &name) { return morvikViewAllowHost(name.c_str()); },
      py::arg("name"));
  m.def(
      "morvikViewAllowOrigin", [](const std::string &origin) { return morvikViewAllowOrigin(origin.c_str()); },
      py::arg("origin"));
  m.def("morvikViewFoxgloveTeleop", &morvikViewFoxgloveTeleop, py::arg("enabled"));
}

} // namespace morvik::python
