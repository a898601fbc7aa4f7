#include "usb-comm.h"

#include <libusb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "port-path.h"

namespace morvik {

namespace {

// Why the chosen base station was not opened, for the line that names its path.
enum class ChoiceOutcome { Opened, NotFound, OpenFailed };

// Everything the transport keeps. Open and close write it on the application thread while no
// transfer can run; the transfers and the reopens then use it on the communication thread only.
// The state and the quiet flag are read from any thread.
struct Transport {
  libusb_device_handle *devh = nullptr;
  bool libusbReady = false;
  std::atomic<BaseStationState> state{kBaseStationNotOpened};
  // A transfer that finds the device gone says nothing: the wait for the base station says it.
  std::atomic<bool> quietDeviceLoss{false};

  // The port path MORVIK_BASE_STATION named when communication opened; empty: the first base
  // station. Written by openCommunication() only; the reopens use it.
  char chosenPath[kPortPathSize] = "";
  bool pathChosen = false;

  ChoiceOutcome lastChoice = ChoiceOutcome::NotFound;
  int lastOpenError = 0;
};

Transport transport;

// Reads the choice from the environment and returns the value. A value too long to be a port path
// matches no device.
const char *readChosenPath() {
  const char *value = std::getenv(kBaseStationVariable);
  transport.pathChosen = value != nullptr && value[0] != '\0';
  transport.chosenPath[0] = '\0';
  if (transport.pathChosen && std::strlen(value) < sizeof transport.chosenPath) {
    std::strcpy(transport.chosenPath, value);
  }
  return value;
}

bool hasBaseStationIds(libusb_device *device) {
  libusb_device_descriptor descriptor{};
  return libusb_get_device_descriptor(device, &descriptor) == 0 &&
         descriptor.idVendor == kBaseStationVendorId && descriptor.idProduct == kBaseStationProductId;
}

bool isAtChosenPath(libusb_device *device) {
  uint8_t ports[kMaxPortDepth];
  const int depth = libusb_get_port_numbers(device, ports, kMaxPortDepth);
  char path[kPortPathSize];
  return formatPortPath(libusb_get_bus_number(device), ports, depth, path, sizeof path) &&
         std::strcmp(path, transport.chosenPath) == 0;
}

// Opens the base station at the chosen port path, enumerating the bus.
int32_t openAtChosenPath() {
  transport.lastChoice = ChoiceOutcome::NotFound;
  libusb_device **list = nullptr;
  const ssize_t count = libusb_get_device_list(nullptr, &list);
  if (count < 0) {
    return -1;
  }
  for (ssize_t i = 0; i < count; ++i) {
    if (hasBaseStationIds(list[i]) && isAtChosenPath(list[i])) {
      transport.lastOpenError = libusb_open(list[i], &transport.devh);
      if (transport.lastOpenError < 0) {
        transport.devh = nullptr;
      }
      transport.lastChoice = transport.devh != nullptr ? ChoiceOutcome::Opened : ChoiceOutcome::OpenFailed;
      break;
    }
  }
  libusb_free_device_list(list, 1); // the open handle keeps its own reference to the device
  return transport.devh != nullptr ? 0 : -1;
}

// Opens the chosen base station, else the first device with the base station's ids; 0 when
// opened, -1 when not.
int32_t find_nrf_device() {
  if (transport.pathChosen) {
    return openAtChosenPath();
  }
  transport.devh = libusb_open_device_with_vid_pid(nullptr, kBaseStationVendorId, kBaseStationProductId);
  return transport.devh != nullptr ? 0 : -1;
}

// The line after "Could not find/open device" that says which port path was asked for.
void reportChosenPath(const char *value) {
  if (transport.lastChoice == ChoiceOutcome::OpenFailed) {
    std::fprintf(stderr, "%s=%s: the base station there could not be opened (libusb error %d)\n",
                 kBaseStationVariable, transport.chosenPath, transport.lastOpenError);
  } else {
    // Cut short: the value comes from the environment and may be anything.
    std::fprintf(stderr, "%s=%.*s: no base station at this port path\n", kBaseStationVariable,
                 static_cast<int>(kPortPathSize * 2), value);
  }
}

int32_t bulkTransfer(unsigned char endpoint, uint8_t *buffer, int size, int32_t length,
                     const char *errorFormat, const char *shortFormat, int32_t *moved = nullptr) {
  if (moved != nullptr) {
    *moved = 0;
  }
  if (transport.devh == nullptr) {
    return LIBUSB_ERROR_NO_DEVICE;
  }
  int transferred = 0;
  const int result =
      libusb_bulk_transfer(transport.devh, endpoint, buffer, size, &transferred, kTransferTimeoutMs);
  if (moved != nullptr) {
    *moved = transferred < 0 ? 0 : (transferred > size ? size : transferred);
  }
  if (result < 0) {
    const bool lost = result == LIBUSB_ERROR_NO_DEVICE;
    if (lost) {
      transport.state.store(kBaseStationLost, std::memory_order_release);
    }
    if (!lost || !transport.quietDeviceLoss.load(std::memory_order_relaxed)) {
      std::fprintf(stderr, errorFormat, result);
    }
    return result;
  }
  if (transferred < length) {
    std::fprintf(stderr, shortFormat, transferred);
    return -1;
  }
  return 0;
}

void releaseAndClose() {
  if (transport.devh != nullptr) {
    libusb_release_interface(transport.devh, kBaseStationInterface);
    libusb_close(transport.devh);
    transport.devh = nullptr;
  }
}

} // namespace

void setDeviceLossQuiet(bool quiet) {
  transport.quietDeviceLoss.store(quiet, std::memory_order_relaxed);
}

BaseStationState baseStationState() {
  return transport.state.load(std::memory_order_acquire);
}

int32_t openCommunication() {
  transport.state.store(kBaseStationNotOpened, std::memory_order_release);
  const char *chosen = readChosenPath(); // also for the reopens, should libusb come up only later
  const int result = libusb_init(nullptr);
  if (result < 0) {
    std::fprintf(stderr, "libusb_init error %d\n", result);
    return result;
  }
  transport.libusbReady = true;
  if (find_nrf_device() < 0) {
    std::fprintf(stderr, "Could not find/open device\n");
    if (transport.pathChosen) {
      reportChosenPath(chosen);
    }
    return -1;
  }
  const int claim = libusb_claim_interface(transport.devh, kBaseStationInterface);
  if (claim < 0) {
    std::fprintf(stderr, "usb_claim_interface error %d\n", claim);
  }
  transport.state.store(kBaseStationOpen, std::memory_order_release);
  return 0;
}

void closeCommunication() {
  releaseAndClose();
  transport.state.store(kBaseStationNotOpened, std::memory_order_release);
  if (transport.libusbReady) {
    libusb_exit(nullptr);
    transport.libusbReady = false;
  }
}

bool reopenCommunication() {
  if (!transport.libusbReady) {
    if (libusb_init(nullptr) < 0) {
      return false;
    }
    transport.libusbReady = true;
  }
  releaseAndClose(); // a handle on a device that is gone is only freed
  if (find_nrf_device() < 0) {
    return false;
  }
  // Unlike at open, a base station that cannot be claimed (another program holds it) is not back.
  if (libusb_claim_interface(transport.devh, kBaseStationInterface) < 0) {
    libusb_close(transport.devh);
    transport.devh = nullptr;
    return false;
  }
  transport.state.store(kBaseStationOpen, std::memory_order_release);
  return true;
}

int32_t usb_send(uint8_t *buffer, int32_t length) {
  // The command packet is 61 bytes but always travels in a full 64-byte transfer.
  return bulkTransfer(kEndpointOut, buffer, kOutTransferSize, length, "bulk write error %d\n",
                      "short write (%d)\n");
}

int32_t usb_receive(uint8_t *buffer, int32_t length, int32_t *received) {
  return bulkTransfer(kEndpointIn, buffer, length, length, "bulk read error %d\n", "short read (%d)\n",
                      received);
}

} // namespace morvik
