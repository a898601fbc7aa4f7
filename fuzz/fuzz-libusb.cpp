#include "fuzz-libusb.h"

#include <libusb.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

// Opaque to libusb's users; this stand-in owns its only instance.
struct libusb_device_handle {
  bool open;
};

namespace morvik::fuzz {

namespace {

ByteSource *source = nullptr;
bool initSucceeds = true;
bool devicePresent = true;
int claimAnswer = 0;
libusb_device_handle theDevice{false};
TransferSeen seenOut, seenIn;

constexpr int kEndpointOut = 0x01;
constexpr int kEndpointIn = 0x81;

// Error codes a real bulk transfer can answer.
constexpr int kTransferErrors[] = {LIBUSB_ERROR_IO,     LIBUSB_ERROR_NO_DEVICE, LIBUSB_ERROR_TIMEOUT,
                                   LIBUSB_ERROR_PIPE,   LIBUSB_ERROR_OVERFLOW,  LIBUSB_ERROR_INTERRUPTED,
                                   LIBUSB_ERROR_NO_MEM, LIBUSB_ERROR_OTHER};

[[noreturn]] void misuse(const char *what) {
  __builtin_printf("libusb stand-in: %s\n", what);
  std::abort();
}

} // namespace

void useSource(ByteSource *s) {
  source = s;
}

void setDevice(bool initOk, bool present, int claimResult) {
  initSucceeds = initOk;
  devicePresent = present;
  claimAnswer = claimResult;
}

bool deviceOpen() {
  return theDevice.open;
}

TransferSeen &outSeen() {
  return seenOut;
}

TransferSeen &inSeen() {
  return seenIn;
}

void clearSeen() {
  seenOut = TransferSeen{};
  seenIn = TransferSeen{};
}

} // namespace morvik::fuzz

using namespace morvik::fuzz;

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context **ctx) {
  if (ctx != nullptr) {
    *ctx = nullptr;
  }
  return initSucceeds ? LIBUSB_SUCCESS : LIBUSB_ERROR_OTHER;
}

void LIBUSB_CALL libusb_exit(libusb_context *) {}

libusb_device_handle *LIBUSB_CALL libusb_open_device_with_vid_pid(libusb_context *, uint16_t, uint16_t) {
  if (!devicePresent) {
    return nullptr;
  }
  if (theDevice.open) {
    misuse("opened twice");
  }
  theDevice.open = true;
  return &theDevice;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle *handle, int) {
  if (handle != &theDevice || !theDevice.open) {
    misuse("claim on a handle that is not open");
  }
  return claimAnswer;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle *handle, int) {
  if (handle != &theDevice || !theDevice.open) {
    misuse("release on a handle that is not open");
  }
  return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_close(libusb_device_handle *handle) {
  if (handle != &theDevice || !theDevice.open) {
    misuse("close of a handle that is not open");
  }
  theDevice.open = false;
}

// Choosing a base station by port path enumerates the bus. Fuzzing opens by ids, so the bus lists
// nothing, and the calls that need a listed device can only be misuse.
ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context *, libusb_device ***list) {
  static libusb_device *none[1] = {nullptr};
  if (list == nullptr) {
    misuse("device list without a place for it");
  }
  *list = none;
  return 0;
}

void LIBUSB_CALL libusb_free_device_list(libusb_device **, int) {}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device *, libusb_device_descriptor *) {
  misuse("descriptor of a device the bus never listed");
}

uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device *) {
  misuse("bus number of a device the bus never listed");
}

int LIBUSB_CALL libusb_get_port_numbers(libusb_device *, uint8_t *, int) {
  misuse("port numbers of a device the bus never listed");
}

int LIBUSB_CALL libusb_open(libusb_device *, libusb_device_handle **) {
  misuse("open of a device the bus never listed");
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle *handle, unsigned char endpoint,
                                     unsigned char *data, int length, int *transferred, unsigned int) {
  if (handle != &theDevice || !theDevice.open) {
    misuse("transfer on a handle that is not open");
  }
  if (endpoint != kEndpointOut && endpoint != kEndpointIn) {
    misuse("transfer on an unknown endpoint");
  }
  if (data == nullptr || length < 0 || transferred == nullptr) {
    misuse("transfer without a buffer");
  }
  const bool out = endpoint == kEndpointOut;
  TransferSeen &seen = out ? seenOut : seenIn;
  seen.count++;
  seen.data = data;
  seen.length = length;

  // Every transfer takes the same number of input bytes, whatever its outcome, so that a mutation
  // of one exchange leaves the next where it was: outcome, error code, short count, and for IN the
  // 64 reply bytes. Mostly whole transfers; else short ones, failures, and failures after some
  // bytes moved (a timeout part-way).
  uint8_t outcome = 0, code = 0, count = 0;
  uint8_t reply[64] = {};
  if (source != nullptr) {
    outcome = source->byte();
    code = source->byte();
    count = source->byte();
    if (!out) {
      source->bytes(reply, sizeof reply);
    }
  }
  int result = LIBUSB_SUCCESS;
  int moved = length;
  switch (outcome % 8) {
  case 5:
    moved = count % (length + 1);
    break;
  case 6:
    result = kTransferErrors[code % std::size(kTransferErrors)];
    moved = 0;
    break;
  case 7:
    result = kTransferErrors[code % std::size(kTransferErrors)];
    moved = count % (length + 1);
    break;
  default:
    break;
  }

  // Touching the whole buffer lets AddressSanitizer check that `length` bytes really are there.
  for (int n = 0; n < length; ++n) {
    volatile uint8_t touch = data[n];
    (void)touch;
  }
  if (out) {
    std::copy_n(data, std::min(length, 64), seen.bytes);
  } else {
    std::copy_n(reply, std::min(moved, 64), data);
  }
  seen.moved = moved;
  seen.result = result;
  *transferred = moved;
  return result;
}

} // extern "C"
