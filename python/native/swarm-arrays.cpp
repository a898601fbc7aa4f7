// Whole-swarm reads and writes: one call from Python, the loop over the robots in C++. Rows follow
// the address list the caller passes (the swarm's registration order). Each robot is read through
// its own getter, so an address list that differs from the registration can never make the library
// write past the array.
#include "bindings.h"

#include <morvik-link.h>

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace py = pybind11;

namespace morvik::python {
namespace {

using Addresses = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;
// No forcecast: only safe conversions are taken, so a uint64 or a float is refused, never wrapped.
using Values = py::array_t<std::int64_t, py::array::c_style>;

template <typename T> py::array_t<T> matrix(py::ssize_t rows, py::ssize_t cols) {
  return cols == 1 ? py::array_t<T>(rows) : py::array_t<T>({rows, cols});
}

template <std::size_t N, void (*Get)(std::int32_t, std::int32_t *)> py::array_t<std::int32_t> rowsOf(const Addresses &addresses) {
  const auto n = addresses.size();
  auto out = matrix<std::int32_t>(n, static_cast<py::ssize_t>(N));
  std::int32_t *row = out.mutable_data();
  const std::int32_t *address = addresses.data();
  std::fill_n(row, static_cast<std::size_t>(n) * N, 0);
  for (py::ssize_t i = 0; i < n; ++i, row += N) Get(address[i], row);
  return out;
}

// One column per getter, one row per address: (N, columns), or (N,) for a single getter. Every
// getter of one table gives the same type, which becomes the array's.
template <auto First, auto... Rest> auto columnsOf(const Addresses &addresses) {
  using T = decltype(First(std::int32_t{}));
  static_assert((std::is_same_v<T, decltype(Rest(std::int32_t{}))> && ...), "one type per table");
  constexpr py::ssize_t columns = 1 + sizeof...(Rest);
  const auto n = addresses.size();
  auto out = matrix<T>(n, columns);
  T *cell = out.mutable_data();
  const std::int32_t *address = addresses.data();
  for (py::ssize_t i = 0; i < n; ++i) {
    *cell++ = First(address[i]);
    ((*cell++ = Rest(address[i])), ...);
  }
  return out;
}

// The percentage is computed by the ADC getter, so each robot's is made fresh here.
std::int32_t freshBatteryPercent(std::int32_t address) {
  getBatteryAdc(address);
  return getBatteryPercent(address);
}

bool timedOut(std::int32_t address) {
  return commandTimedOut(address) == 1;
}

// Checks a whole-swarm argument: one value per robot, each within [lo, hi].
void checkValues(const char *what, const Values &values, py::ssize_t n, std::int64_t lo, std::int64_t hi) {
  if (values.ndim() != 1 || values.size() != n)
    throw py::value_error(std::string(what) + " must hold one value per robot (" + std::to_string(n) + ")");
  const std::int64_t *v = values.data();
  for (py::ssize_t i = 0; i < n; ++i)
    if (v[i] < lo || v[i] > hi)
      throw py::value_error(std::string(what) + " values must be within " + std::to_string(lo) + ".." +
                            std::to_string(hi) + " (entry " + std::to_string(i) + " is " + std::to_string(v[i]) + ")");
}

} // namespace

void bindSwarmArrays(py::module_ &m) {
  m.def("proximityRows", &rowsOf<8, &getAllProximity>, py::arg("addresses"));
  m.def("proximityAmbientRows", &rowsOf<8, &getAllProximityAmbient>, py::arg("addresses"));
  m.def("groundRows", &rowsOf<4, &getAllGround>, py::arg("addresses"));
  m.def("groundAmbientRows", &rowsOf<4, &getAllGroundAmbient>, py::arg("addresses"));

  m.def("odometryRows", &columnsOf<&getOdomXpos, &getOdomYpos, &getOdomTheta>, py::arg("addresses"));
  m.def("accelerometerRows", &columnsOf<&getAccX, &getAccY, &getAccZ>, py::arg("addresses"));
  m.def("motorStepsRows", &columnsOf<&getLeftMotSteps, &getRightMotSteps>, py::arg("addresses"));
  m.def("batteryPercentColumn", &columnsOf<&freshBatteryPercent>, py::arg("addresses"));
  m.def("batteryAdcColumn", &columnsOf<&getBatteryAdc>, py::arg("addresses"));
  m.def("linkQualityColumn", &columnsOf<&getRFQuality>, py::arg("addresses"));
  m.def("flagsRxColumn", &columnsOf<&getFlagRX>, py::arg("addresses"));
  m.def("speedRows", &columnsOf<&getLeftSpeed, &getRightSpeed>, py::arg("addresses"));
  m.def("timedOutColumn", &columnsOf<&timedOut>, py::arg("addresses"));
  m.def("lastReplyAgeMsColumn", &columnsOf<&getLastReplyAgeMs>, py::arg("addresses"));
  m.def("missedRepliesColumn", &columnsOf<&getMissedReplies>, py::arg("addresses"));

  m.def(
      "setSpeedRows",
      [](const Addresses &addresses, const Values &left, const Values &right) {
        const auto n = addresses.size();
        checkValues("left", left, n, -127, 127);
        checkValues("right", right, n, -127, 127);
        for (py::ssize_t i = 0; i < n; ++i) {
          setLeftSpeed(addresses.data()[i], static_cast<std::int8_t>(left.data()[i]));
          setRightSpeed(addresses.data()[i], static_cast<std::int8_t>(right.data()[i]));
        }
      },
      py::arg("addresses"), py::arg("left"), py::arg("right"));
  m.def(
      "setRgbRows",
      [](const Addresses &addresses, const Values &red, const Values &green, const Values &blue) {
        const auto n = addresses.size();
        checkValues("red", red, n, 0, 100);
        checkValues("green", green, n, 0, 100);
        checkValues("blue", blue, n, 0, 100);
        for (py::ssize_t i = 0; i < n; ++i) {
          const std::int32_t a = addresses.data()[i];
          setRed(a, static_cast<std::uint8_t>(red.data()[i]));
          setGreen(a, static_cast<std::uint8_t>(green.data()[i]));
          setBlue(a, static_cast<std::uint8_t>(blue.data()[i]));
        }
      },
      py::arg("addresses"), py::arg("red"), py::arg("green"), py::arg("blue"));
}

} // namespace morvik::python
