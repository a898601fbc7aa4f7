// The USB transport: the library's only contact with libusb-1.0. It opens the base station by its
// ids, claims interface 0 and moves one 64-byte packet per bulk transfer. It knows nothing of the
// packets' contents. Open and close run on the application thread while no transfer can run;
// transfers run on the communication thread only.
#pragma once

#include <morvik-link.h>

#include <cstdint>

namespace morvik {

inline constexpr uint16_t kBaseStationVendorId = 0x1915;
inline constexpr uint16_t kBaseStationProductId = 0x0101;
inline constexpr int kBaseStationInterface = 0;
inline constexpr unsigned char kEndpointOut = 0x01;
inline constexpr unsigned char kEndpointIn = 0x81;
inline constexpr int kOutTransferSize = 64;
inline constexpr unsigned kTransferTimeoutMs = 5000;
// Names the port path of the base station to open ("1-4", "3-1.2"); read when communication opens.
inline constexpr const char *kBaseStationVariable = "MORVIK_BASE_STATION";

// What the transport knows of the base station; the values are those getBaseStationState() gives.
enum BaseStationState : int32_t {
  kBaseStationOpen = MORVIK_BASE_STATION_OPEN,            // open; transfers go to it
  kBaseStationNotOpened = MORVIK_BASE_STATION_NOT_OPENED, // none found, the open failed, or stopped
  kBaseStationLost = MORVIK_BASE_STATION_LOST,            // a transfer answered LIBUSB_ERROR_NO_DEVICE
};

// Any thread may read it; only open, close, the transfers and reopenCommunication() change it.
BaseStationState baseStationState();

// Quiet: a transfer that finds the device gone (LIBUSB_ERROR_NO_DEVICE) prints nothing, because
// the wait for the base station that follows says it was lost. Any thread; off at load.
void setDeviceLossQuiet(bool quiet);

// Sets libusb up, opens the base station and claims its interface: the one at the port path that
// MORVIK_BASE_STATION names, else the first with the base station's ids.
// Returns 0 (also after a failed claim, which is only reported), -1 when no base station could be
// opened, or libusb's negative code when libusb could not be set up. Reports on standard error.
int32_t openCommunication();

// Releases the interface, closes the device and ends libusb, as far as they were set up.
void closeCommunication();

// One silent attempt to get the base station back after a loss, or to find one that was missing at
// open: sets libusb up if it is not, closes the dead handle, opens and claims the base station.
// True when it is open again. Prints nothing. Communication thread only, once it runs.
bool reopenCommunication();

// One bulk OUT transfer of 64 bytes from `buffer`; `length` is what must at least go out.
// Returns 0, libusb's negative code, or -1 for a short write. With no device open: no transfer,
// LIBUSB_ERROR_NO_DEVICE.
int32_t usb_send(uint8_t *buffer, int32_t length);

// One bulk IN transfer of `length` bytes into `buffer`. Results as usb_send. When `received` is
// given it gets the bytes that arrived, also after a short or failed transfer (0 with no device).
int32_t usb_receive(uint8_t *buffer, int32_t length, int32_t *received = nullptr);

} // namespace morvik
