// The recorder and startRecording / stopRecording.
//
// Three parties: the communication thread produces records (recordExchange), the writer thread
// consumes them into the file, and the application thread starts and stops. The communication
// thread marks itself busy while it produces; a stop switches recording off and waits (on the
// application thread) until it is no longer busy, after which the producer state is the stop's.
#include "recorder.h"

#include <morvik-link.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "clock.h"
#include "recording-format.h"
#include "robot-table.h"
#include "spsc-ring.h"

namespace morvik::recorder {

std::atomic<bool> recordingOn{false};

namespace {

using namespace morvik::recording;
using namespace std::chrono_literals;

// About half a minute of exchanges: the writer would have to stall that long for a drop.
constexpr size_t kQueueRecords = 8192;
constexpr auto kWriterPoll = 5ms;

struct Body {
  uint8_t bytes[kRecordBodySize];
};
SpscRing<Body, kQueueRecords> queue;

std::atomic<bool> producerBusy{false};
std::atomic<bool> finishRequested{false};
std::atomic<bool> writerFailed{false};
std::atomic<bool> writerHeld{false};

// The producer's own state: the communication thread's while recording is on, else the
// controller's (start and stop touch it only once the producer is idle).
struct Producer {
  uint32_t registeredCount;
  int32_t registered[kMaxRobots];
  uint32_t exchangeNumber;
  uint32_t pendingDrops;
  int64_t firstDropStamp, lastDropStamp;
  uint64_t totalDropped;
};
Producer producer;

// Prepared by startRecording before the writer starts; then the writer's until it ends.
std::FILE *file = nullptr;
char path[4096];
uint8_t headerBytes[kHeaderMaxSize];
size_t headerLength = 0;
char fileBuffer[1 << 16];

std::mutex control; // one start or stop at a time

// The writer's handle is never destroyed: a program that ends while recording must not abort in a
// static destructor (on Linux the file is still closed properly, see CloseAtExit).
alignas(std::thread) unsigned char writerStorage[sizeof(std::thread)];
std::thread &writer() {
  static std::thread *handle = new (writerStorage) std::thread();
  return *handle;
}

void waitProducerIdle() {
  while (producerBusy.load()) {
    pollPause();
  }
}

bool push(const auto &encode) {
  Body *body = queue.beginPush();
  if (body == nullptr) {
    return false;
  }
  encode(body->bytes);
  queue.commitPush();
  return true;
}

bool pushGap() {
  const bool pushed = push([](uint8_t *b) {
    encodeGap(b, producer.firstDropStamp, producer.lastDropStamp, producer.pendingDrops);
  });
  if (pushed) {
    producer.pendingDrops = 0;
  }
  return pushed;
}

// Room for `records` records after the gap record that outstanding drops need; writes that gap.
bool reserve(size_t records) {
  const size_t gap = producer.pendingDrops > 0 ? 1 : 0;
  if (queue.freeSlots() < records + gap) {
    return false;
  }
  return gap == 0 || pushGap();
}

void noteDrop(int64_t stamp) {
  if (producer.pendingDrops == 0) {
    producer.firstDropStamp = stamp;
  }
  producer.lastDropStamp = stamp;
  ++producer.pendingDrops;
  ++producer.totalDropped;
}

size_t registrationRecords(uint32_t count) {
  return count == 0 ? 1 : (count + record::kAddressesPerRecord - 1) / record::kAddressesPerRecord;
}

void pushRegistration(int64_t stamp, uint32_t count, const int32_t *addresses) {
  for (size_t n = 0; n < registrationRecords(count); ++n) {
    const size_t first = n * record::kAddressesPerRecord;
    const size_t here =
        count - first < record::kAddressesPerRecord ? count - first : record::kAddressesPerRecord;
    push([&](uint8_t *b) {
      encodeRegistration(b, stamp, count, static_cast<uint16_t>(first), static_cast<uint8_t>(here),
                         addresses + first);
    });
  }
}

int error = 0; // the writer's first failure

bool writeAll(const void *bytes, size_t size) {
  if (std::fwrite(bytes, 1, size, file) == size) {
    return true;
  }
  error = errno;
  return false;
}

bool flush() {
  if (std::fflush(file) == 0) {
    return true;
  }
  error = errno;
  return false;
}

bool writeRecord(const uint8_t *body) {
  uint8_t crc[4];
  putU32(crc, crc32(body, kRecordBodySize));
  return writeAll(body, kRecordBodySize) && writeAll(crc, sizeof crc);
}

void writerMain() {
  error = 0;
  bool ok = writeAll(headerBytes, headerLength) && flush();
  while (ok) {
    // Everything pushed before the finish request is in the queue when it is seen.
    const bool finishing = finishRequested.load(std::memory_order_acquire);
    bool wrote = false;
    if (finishing || !writerHeld.load(std::memory_order_relaxed)) {
      while (ok) {
        const Body *body = queue.front();
        if (body == nullptr) {
          break;
        }
        ok = writeRecord(body->bytes);
        queue.pop();
        wrote = true;
      }
    }
    if (ok && wrote) {
      ok = flush(); // a killed process loses at most the last few milliseconds
    }
    if (!ok || finishing) {
      break;
    }
    std::this_thread::sleep_for(kWriterPoll);
  }
  if (ok) {
    uint8_t end[kRecordBodySize];
    encodeEnd(end, nowMicros(), static_cast<uint32_t>(producer.totalDropped));
    ok = writeRecord(end) && flush();
  }
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  file = nullptr;
  if (!ok) {
    // The line first: whoever sees the recording off can find out why.
    std::fprintf(stderr, "morvik-link: recording to %s stopped: %s\n", path, std::strerror(error));
    writerFailed.store(true);
    recordingOn.store(false);
  }
}

int64_t wallClockMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int32_t refuse(const char *filePath, const char *reason) {
  std::fprintf(stderr, "morvik-link: cannot record to %s: %s\n", filePath, reason);
  return -1;
}

int32_t start(const char *filePath) {
  if (recordingOn.load()) {
    std::fprintf(stderr, "morvik-link: cannot record to %s: already recording to %s\n", filePath, path);
    return -1;
  }
  if (writer().joinable()) {
    writer().join(); // the previous recording ended on a write error and was not stopped
  }
  const size_t length = std::strlen(filePath);
  if (length >= sizeof path) {
    return refuse(filePath, "file name too long");
  }
  waitProducerIdle(); // a producer still busy from that recording
  std::FILE *opened = std::fopen(filePath, "wb");
  if (opened == nullptr) {
    return refuse(filePath, std::strerror(errno));
  }
  std::setvbuf(opened, fileBuffer, _IOFBF, sizeof fileBuffer);
  std::memcpy(path, filePath, length + 1);

  queue.clear();
  producer = Producer{};
  const uint32_t count = currNumRobots < static_cast<uint32_t>(kMaxRobots) ? currNumRobots : kMaxRobots;
  for (uint32_t i = 0; i < count; ++i) {
    producer.registered[i] = robotAddress[i];
  }
  producer.registeredCount = count;
  headerLength = encodeHeader(headerBytes, wallClockMicros(), nowMicros(), producer.registered, count);
  finishRequested.store(false);
  writerFailed.store(false);
  file = opened;
  // On before the writer starts: a writer that fails at once switches it off again, after this.
  recordingOn.store(true);
  try {
    writer() = std::thread(writerMain);
  } catch (const std::system_error &) {
    recordingOn.store(false);
    waitProducerIdle();
    std::fclose(opened);
    file = nullptr;
    return refuse(filePath, "cannot start the writer thread");
  }
  return 0;
}

int32_t stop() {
  if (!writer().joinable()) {
    return -1;
  }
  writerHeld.store(false);
  const bool wasOn = recordingOn.exchange(false);
  waitProducerIdle();
  if (wasOn) {
    // The drops since the last record the queue took still get their gap record.
    while (producer.pendingDrops > 0 && !pushGap() && !writerFailed.load()) {
      std::this_thread::sleep_for(1ms);
    }
    finishRequested.store(true, std::memory_order_release);
  }
  writer().join();
  if (writerFailed.load()) {
    return -1; // reported by the writer when it happened
  }
  if (producer.totalDropped > 0) {
    std::fprintf(
        stderr,
        "morvik-link: recording to %s: %llu exchanges dropped (queue full); the file marks each gap\n", path,
        static_cast<unsigned long long>(producer.totalDropped));
    return 1;
  }
  return 0;
}

#ifndef _WIN32
// A program that ends without stopRecording still gets a complete file. (Not in a Windows DLL:
// its static destructors run under the loader lock, where a thread cannot be joined.)
struct CloseAtExit {
  ~CloseAtExit() { stopRecording(); }
} closeAtExit;
#endif

} // namespace

void recordExchange(int32_t group, const uint8_t *command, const uint8_t *reply, int32_t sendResult,
                    int32_t receiveResult, int32_t receivedBytes, uint8_t decodedSlots) {
  const int64_t stamp = nowMicros();
  producerBusy.store(true);
  if (!recordingOn.load()) {
    producerBusy.store(false, std::memory_order_release);
    return;
  }
  uint32_t count = currNumRobots;
  if (count > static_cast<uint32_t>(kMaxRobots)) {
    count = kMaxRobots;
  }
  int32_t addresses[kMaxRobots];
  bool changed = count != producer.registeredCount;
  for (uint32_t i = 0; i < count; ++i) {
    addresses[i] = robotAddress[i];
    changed = changed || addresses[i] != producer.registered[i];
  }
  const uint32_t number = producer.exchangeNumber++;
  if (reserve((changed ? registrationRecords(count) : 0) + 1)) {
    if (changed) {
      pushRegistration(stamp, count, addresses);
      std::memcpy(producer.registered, addresses, sizeof(int32_t) * count);
      producer.registeredCount = count;
    }
    push([&](uint8_t *b) {
      encodeExchange(b, stamp, group, decodedSlots, sendResult, receiveResult,
                     static_cast<uint16_t>(receivedBytes < 0 ? 0 : receivedBytes), number, command, reply);
    });
  } else {
    noteDrop(stamp);
  }
  producerBusy.store(false, std::memory_order_release);
}

uint32_t queueCapacity() {
  return static_cast<uint32_t>(kQueueRecords);
}

void holdWriter(bool held) {
  writerHeld.store(held);
}

} // namespace morvik::recorder

extern "C" {

int32_t startRecording(const char *path) {
  if (path == nullptr || path[0] == '\0') {
    std::fputs("morvik-link: cannot record: no file name given\n", stderr);
    return -1;
  }
  std::lock_guard<std::mutex> lock(morvik::recorder::control);
  return morvik::recorder::start(path);
}

int32_t stopRecording(void) {
  std::lock_guard<std::mutex> lock(morvik::recorder::control);
  return morvik::recorder::stop();
}

} // extern "C"
