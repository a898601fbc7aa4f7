#include "usb-comm.h"

#include <libusb.h>

#include <atomic>
#include <cstdio>

namespace morvik {

namespace {

libusb_device_handle *devh = nullptr;
bool libusbReady = false;
std::atomic<BaseStationState> state{kBaseStationNotOpened};

// Opens the first device with the base station's ids; 0 when opened, -1 when not.
int32_t find_nrf_device() {
  devh = libusb_open_device_with_vid_pid(nullptr, kBaseStationVendorId, kBaseStationProductId);
  return devh != nullptr ? 0 : -1;
}

int32_t bulkTransfer(unsigned char endpoint, uint8_t *buffer, int size, int32_t length,
                     const char *errorFormat, const char *shortFormat, int32_t *moved = nullptr) {
  if (moved != nullptr) {
    *moved = 0;
  }
  if (devh == nullptr) {
    return LIBUSB_ERROR_NO_DEVICE;
  }
  int transferred = 0;
  const int result = libusb_bulk_transfer(devh, endpoint, buffer, size, &transferred, kTransferTimeoutMs);
  if (moved != nullptr) {
    *moved = transferred < 0 ? 0 : (transferred > size ? size : transferred);
  }
  if (result < 0) {
    if (result == LIBUSB_ERROR_NO_DEVICE) {
      state.store(kBaseStationLost, std::memory_order_release);
    }
    std::fprintf(stderr, errorFormat, result);
    return result;
  }
  if (transferred < length) {
    std::fprintf(stderr, shortFormat, transferred);
    return -1;
  }
  return 0;
}

void releaseAndClose() {
  if (devh != nullptr) {
    libusb_release_interface(devh, kBaseStationInterface);
    libusb_close(devh);
    devh = nullptr;
  }
}

} // namespace

BaseStationState baseStationState() {
  return state.load(std::memory_order_acquire);
}

int32_t openCommunication() {
  state.store(kBaseStationNotOpened, std::memory_order_release);
  const int result = libusb_init(nullptr);
  if (result < 0) {
    std::fprintf(stderr, "libusb_init error %d\n", result);
    return result;
  }
  libusbReady = true;
  if (find_nrf_device() < 0) {
    std::fprintf(stderr, "Could not find/open device\n");
    return -1;
  }
  const int claim = libusb_claim_interface(devh, kBaseStationInterface);
  if (claim < 0) {
    std::fprintf(stderr, "usb_claim_interface error %d\n", claim);
  }
  state.store(kBaseStationOpen, std::memory_order_release);
  return 0;
}

void closeCommunication() {
  releaseAndClose();
  state.store(kBaseStationNotOpened, std::memory_order_release);
  if (libusbReady) {
    libusb_exit(nullptr);
    libusbReady = false;
  }
}

bool reopenCommunication() {
  if (!libusbReady) {
    if (libusb_init(nullptr) < 0) {
      return false;
    }
    libusbReady = true;
  }
  releaseAndClose(); // a handle on a device that is gone is only freed
  if (find_nrf_device() < 0) {
    return false;
  }
  // Unlike at open, a base station that cannot be claimed (another program holds it) is not back.
  if (libusb_claim_interface(devh, kBaseStationInterface) < 0) {
    libusb_close(devh);
    devh = nullptr;
    return false;
  }
  state.store(kBaseStationOpen, std::memory_order_release);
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
