// Recording every exchange: the real library, transport and simulator write the file; the
// project's reader reads it back.
#include <libusb.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <future>

#include <cstdio>
#include <string>
#include <thread>

#include "morvik-lib/recorder.h"
#include "output-capture.h"
#include "recording-link-fixture.h"

using namespace morvik;
using namespace morvik::testing;
using recording::Event;
using recording::RecordType;
using namespace std::chrono_literals;

namespace {

std::vector<int32_t> addresses(int32_t count, int32_t first = 3000) {
  std::vector<int32_t> list;
  for (int32_t n = 0; n < count; ++n) {
    list.push_back(first + n);
  }
  return list;
}

long fileSize(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

} // namespace

// ---- Starting and stopping ------------------------------------------------------------------

TEST_F(RecordingTest, RefusedStartsSayWhichFileAndWhy) {
  const std::string good = path("good.rec");
  // Only a regular file or a new one: a FIFO with no reader would block the open, one with a
  // reader or a device would take the records where no reader of recordings finds them.
  const std::string lonelyFifo = path("no-reader.fifo");
  const std::string readFifo = path("read.fifo");
  ASSERT_EQ(::mkfifo(lonelyFifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(readFifo.c_str(), 0600), 0);
  const int reader = ::open(readFifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const std::string lonelyWhy = lonelyFifo + ": not a regular file";
  const std::string readWhy = readFifo + ": not a regular file";
  const struct {
    const char *label;
    const char *file;
    const char *expected; // in the one line on standard error
  } cases[] = {
      {"no name", nullptr, "no file name given"},
      {"empty name", "", "no file name given"},
      {"missing folder", "/nonexistent-morvik-folder/x.rec",
       "/nonexistent-morvik-folder/x.rec: No such file or directory"},
      {"a folder", "/tmp", "/tmp: Is a directory"},
      {"a FIFO with no reader", lonelyFifo.c_str(), lonelyWhy.c_str()},
      {"a FIFO with a reader", readFifo.c_str(), readWhy.c_str()},
      {"a device", "/dev/null", "/dev/null: not a regular file"},
  };
  for (const auto &c : cases) {
    OutputCapture capture(stderr);
    // Bounded generously, so that a start that blocks fails here instead of hanging the suite.
    auto result = std::async(std::launch::async, [&] { return startRecording(c.file); });
    if (result.wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << c.label << ": the start blocked";
      ::close(::open(c.file, O_RDONLY | O_NONBLOCK)); // a reader, so that the open returns
    }
    EXPECT_EQ(result.get(), -1) << c.label;
    const std::string err = capture.stop();
    EXPECT_NE(err.find(c.expected), std::string::npos) << c.label << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.label << ": " << err;
  }
  EXPECT_EQ(stopRecording(), -1) << "nothing was started";
  char none;
  EXPECT_EQ(::read(reader, &none, 1), 0) << "nothing went into the FIFO";
  ::close(reader);

  ASSERT_EQ(startRecording(good.c_str()), 0);
  const std::string second = path("second.rec");
  OutputCapture capture(stderr);
  EXPECT_EQ(startRecording(second.c_str()), -1);
  const std::string err = capture.stop();
  EXPECT_NE(err.find(second + ": already recording to " + good), std::string::npos) << err;
  EXPECT_EQ(fileSize(second), -1) << "a refused start creates no file";
  EXPECT_EQ(stopRecording(), 0) << "the first recording went on";
  EXPECT_EQ(stopRecording(), -1);

  const ReadBack back = readRecording(good);
  ASSERT_TRUE(back.opened) << back.error;
  EXPECT_TRUE(back.header.complete);
  EXPECT_TRUE(back.sawEnd);
}

TEST_F(RecordingTest, HeaderNamesTheRobotsRegisteredAtTheStart) {
  const auto list = addresses(41, 5000); // more than one registration record's worth
  registerDirectly(list);
  const std::string file = path("header.rec");
  const auto before = std::chrono::system_clock::now();
  ASSERT_EQ(startRecording(file.c_str()), 0);
  const auto after = std::chrono::system_clock::now();
  ASSERT_EQ(stopRecording(), 0);

  const ReadBack back = readRecording(file);
  ASSERT_TRUE(back.opened) << back.error;
  EXPECT_EQ(back.header.version, 1);
  EXPECT_EQ(back.header.addresses, list);
  const auto micros = [](auto t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  };
  EXPECT_GE(back.header.wallStartMicros, micros(before));
  EXPECT_LE(back.header.wallStartMicros, micros(after));
  EXPECT_TRUE(back.exchanges().empty()) << "communication was not started";
  ASSERT_EQ(back.events.size(), 1u);
  EXPECT_EQ(back.events[0].type, RecordType::End);
}

// ---- What the file holds ------------------------------------------------------------------------

// A seeded run on the communication thread, with reply loss and a registration change: the command
// packets in the file are exactly the ones the simulated base station received, in order.
TEST_F(RecordingTest, CommandPacketsEqualTheSimulatorsLog) {
  sim::setFixedTimeStep(4ms);
  sim::setReplyLoss(0.2, 11);
  sim::setCommandLogCapacity(100'000);
  const auto first = addresses(10);
  const auto second = addresses(6, 4000);
  const std::string file = path("commands.rec");

  stopTransferData();
  startCommunication(first.data(), static_cast<int32_t>(first.size()));
  // Paused: wait until no exchange is under way, then start both logs from the same point.
  ASSERT_TRUE(communicationPaused());
  sim::clearCommandLog();
  ASSERT_EQ(startRecording(file.c_str()), 0);
  resumeTransferData();

  const uint64_t start = sim::commandCount();
  for (int n = 0; n < 60; ++n) {
    for (int32_t a : first) {
      setLeftSpeed(a, static_cast<int8_t>(n + a % 7));
      setRed(a, static_cast<uint8_t>(n % 100));
    }
    std::this_thread::sleep_for(2ms);
  }
  setRobotAddresses(second.data(), static_cast<int32_t>(second.size()));
  ASSERT_TRUE(eventually([&] { return sim::commandCount() > start + 150; }));
  stopTransferData();
  ASSERT_TRUE(communicationPaused());
  ASSERT_EQ(stopRecording(), 0);
  const auto log = sim::commandLog();
  stopCommunication();

  const ReadBack back = readRecording(file);
  ASSERT_TRUE(back.opened) << back.error;
  EXPECT_EQ(back.header.addresses, first);
  const auto exchanges = back.exchanges();
  ASSERT_EQ(exchanges.size(), log.size());
  for (size_t n = 0; n < log.size(); ++n) {
    ASSERT_EQ(exchanges[n].sendResult, 0) << n;
    ASSERT_EQ(exchanges[n].exchangeNumber, n);
    ASSERT_EQ(hex(exchanges[n].command.data(), 64), hex(log[n].bytes, 64)) << "exchange " << n;
  }
  // The change of registration is a record of its own. The library registers address by address
  // and the count last, so an exchange in between may see a mix first; the last record is the new
  // registration, and from the exchange after it on every packet carries the new addresses.
  size_t changes = 0, changeAt = 0;
  for (size_t n = 0; n < back.events.size(); ++n) {
    if (back.events[n].type == RecordType::Registration) {
      ++changes;
      changeAt = n;
    }
  }
  ASSERT_GE(changes, 1u);
  ASSERT_LE(changes, 2u);
  EXPECT_EQ(back.events[changeAt].registered, second);
  int checked = 0;
  for (size_t n = changeAt + 2; n < back.events.size(); ++n) {
    if (back.events[n].type == RecordType::Exchange) {
      const auto &c = back.events[n].command;
      EXPECT_EQ((c[14] << 8 | c[15]), 4000 + 4 * back.events[n].group) << "slot 0 after the change";
      ++checked;
    }
  }
  EXPECT_GT(checked, 20);
  EXPECT_TRUE(back.sawEnd);
}

// Manual exchanges with a fixed time step and seeded loss: after each exchange the getters return
// exactly what the recorded reply decodes to, for every slot the file marks as decoded; the other
// slots carried no data.
TEST_F(ManualRecordingTest, DecodedRepliesEqualWhatTheGettersReturnedAfterEachExchange) {
  sim::setFixedTimeStep(4ms);
  sim::setReplyLoss(0.25, 7);
  const auto list = addresses(7); // the last group is partly filled
  registerDirectly(list);
  for (int32_t a : list) {
    setLeftSpeed(a, 40);
    setRightSpeed(a, 25);
    enableTVRemote(a);
    sim::setTvRemoteCommand(a, static_cast<uint8_t>(a % 50));
    sim::setSelector(a, static_cast<uint8_t>(a % 16));
  }
  const std::string file = path("replies.rec");
  ASSERT_EQ(startRecording(file.c_str()), 0);
  constexpr int kExchanges = 400;
  std::vector<std::array<Snapshot, 4>> after(kExchanges);
  exchangeGroupsInTurn(kExchanges, list, [&](int n, int slot, int32_t address) {
    after[static_cast<size_t>(n)][static_cast<size_t>(slot)] = snapshot(address);
  });
  ASSERT_EQ(stopRecording(), 0);

  const ReadBack back = readRecording(file);
  ASSERT_TRUE(back.opened) << back.error;
  const auto exchanges = back.exchanges();
  ASSERT_EQ(exchanges.size(), static_cast<size_t>(kExchanges));
  int decodedSlots = 0, emptySlots = 0, fieldsCompared = 0;
  for (int n = 0; n < kExchanges; ++n) {
    const Event &e = exchanges[static_cast<size_t>(n)];
    ASSERT_EQ(e.group, n % 2);
    ASSERT_EQ(e.sendResult, 0);
    ASSERT_EQ(e.receiveResult, 0);
    ASSERT_EQ(e.receivedBytes, 64);
    for (int k = 0; k < 4; ++k) {
      const uint8_t *slot = e.reply.data() + 16 * k;
      const bool decoded = (e.decodedSlots & (1 << k)) != 0;
      ASSERT_EQ(decoded, slot[0] > 2) << "exchange " << n << " slot " << k;
      const size_t index = static_cast<size_t>(4 * e.group + k);
      if (index >= list.size()) {
        continue;
      }
      (decoded ? decodedSlots : emptySlots)++;
      const Snapshot &got = after[static_cast<size_t>(n)][static_cast<size_t>(k)];
      decodeReplyFields(slot, [&](ReplyField field, int32_t value) {
        ++fieldsCompared;
        EXPECT_EQ(value, got[static_cast<size_t>(field)])
            << "exchange " << n << " robot " << list[index] << " field " << static_cast<int>(field);
      });
    }
  }
  // The loss is seeded: both outcomes occur, and every kind of field was compared.
  EXPECT_GT(emptySlots, 100);
  EXPECT_GT(decodedSlots, 800);
  EXPECT_GT(fieldsCompared, 6000);
}

TEST_F(RecordingTest, AnUnplugLeavesTheFailedTransfersWithTheirResults) {
  const auto list = addresses(4);
  startCommunication(list.data(), 4);
  const std::string file = path("unplug.rec");
  OutputCapture out(stdout), err(stderr); // the transfer errors after the unplug
  ASSERT_EQ(startRecording(file.c_str()), 0);
  const uint64_t before = sim::commandCount();
  ASSERT_TRUE(eventually([&] { return sim::commandCount() >= before + 20; }));
  sim::unplug();
  const int outAtUnplug = sim::callCounts().bulkOut;
  ASSERT_TRUE(eventually([&] { return sim::callCounts().bulkOut >= outAtUnplug + 20; }));
  ASSERT_EQ(stopRecording(), 0);
  stopCommunication();
  out.stop();
  err.stop();

  const ReadBack back = readRecording(file);
  ASSERT_TRUE(back.opened) << back.error;
  const auto exchanges = back.exchanges();
  size_t firstFailure = exchanges.size();
  for (size_t n = 0; n < exchanges.size(); ++n) {
    EXPECT_EQ(exchanges[n].exchangeNumber, n) << "no gap";
    const bool failed = exchanges[n].sendResult < 0 || exchanges[n].receiveResult < 0;
    if (failed && firstFailure == exchanges.size()) {
      firstFailure = n;
    }
  }
  ASSERT_GE(firstFailure, 15u) << "the exchanges before the unplug succeeded";
  ASSERT_GE(exchanges.size() - firstFailure, 19u);
  for (size_t n = 0; n < firstFailure; ++n) {
    EXPECT_EQ(exchanges[n].sendResult, 0);
    EXPECT_EQ(exchanges[n].receiveResult, 0);
  }
  // The unplug may come between the send and the receive of one exchange; after it both fail.
  EXPECT_EQ(exchanges[firstFailure].receiveResult, LIBUSB_ERROR_NO_DEVICE);
  for (size_t n = firstFailure; n < exchanges.size(); ++n) {
    if (n > firstFailure) {
      EXPECT_EQ(exchanges[n].sendResult, LIBUSB_ERROR_NO_DEVICE) << n;
      EXPECT_EQ(exchanges[n].receiveResult, LIBUSB_ERROR_NO_DEVICE) << n;
    }
    EXPECT_EQ(exchanges[n].decodedSlots, 0) << n;
    EXPECT_EQ(exchanges[n].receivedBytes, 0) << n;
    EXPECT_EQ(exchanges[n].command[0], 0x27) << "the packet that was to go out";
  }
}

// A file that can grow only so far stands in for a full disk: the writes past the limit fail as on
// a full disk (with EFBIG instead of ENOSPC), after the file opened fine.
TEST_F(RecordingTest, AFullDiskStopsTheRecordingWithOneLineAndCommunicationGoesOn) {
  const auto list = addresses(4);
  startCommunication(list.data(), 4);
  const std::string full = path("full.rec");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  OutputCapture capture(stderr);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  ASSERT_EQ(startRecording(full.c_str()), 0) << "the file opens; writing fails";
  const bool stopped = eventually([] { return !recorder::recordingOn.load(); });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  ASSERT_TRUE(stopped);
  const std::string err = capture.stop();
  EXPECT_EQ(err, "morvik-link: recording to " + full + " stopped: " + std::strerror(EFBIG) + "\n");
  EXPECT_LE(fileSize(full), 4096);
  EXPECT_TRUE(readRecording(full).header.complete) << "what was written before stays readable";

  // The exchanges go on: a new command still reaches the robot.
  setLeftSpeed(list[2], 55);
  EXPECT_TRUE(eventually([&] {
    const auto robot = sim::robot(list[2]);
    return robot && robot->leftSpeed == 55;
  }));
  const uint64_t count = sim::commandCount();
  EXPECT_TRUE(eventually([&] { return sim::commandCount() > count + 10; }));

  OutputCapture again(stderr);
  EXPECT_EQ(stopRecording(), -1) << "the recording had failed";
  EXPECT_EQ(again.stop(), "") << "reported once, when it happened";

  const std::string file = path("after-full.rec");
  ASSERT_EQ(startRecording(file.c_str()), 0) << "a new recording can start";
  const uint64_t now = sim::commandCount();
  ASSERT_TRUE(eventually([&] { return sim::commandCount() > now + 5; }));
  EXPECT_EQ(stopRecording(), 0);
  EXPECT_GE(readRecording(file).exchanges().size(), 5u);
}

// A writer held up as by a stalled disk: the queue fills, later exchanges are dropped and counted,
// and the file marks the gap where they would have been.
TEST_F(ManualRecordingTest, AFullQueueDropsRecordsAndTheFileMarksTheGap) {
  sim::setLatency(0us);
  registerDirectly(addresses(4));
  const std::string file = path("gap.rec");
  recorder::holdWriter(true);
  ASSERT_EQ(startRecording(file.c_str()), 0);
  const uint32_t capacity = recorder::queueCapacity();
  exchange(0, static_cast<int>(capacity) + 50);
  recorder::holdWriter(false);
  const long drained = static_cast<long>(recording::headerSize(4) + capacity * recording::kRecordSize);
  ASSERT_TRUE(eventually([&] { return fileSize(file) == drained; }));
  exchange(0, 10);
  OutputCapture capture(stderr);
  EXPECT_EQ(stopRecording(), 1);
  const std::string err = capture.stop();
  EXPECT_NE(err.find(file + ": 50 exchanges dropped"), std::string::npos) << err;

  const ReadBack back = readRecording(file);
  ASSERT_TRUE(back.opened) << back.error;
  ASSERT_EQ(back.events.size(), capacity + 1 + 10 + 1);
  for (uint32_t n = 0; n < capacity; ++n) {
    ASSERT_EQ(back.events[n].type, RecordType::Exchange);
    ASSERT_EQ(back.events[n].exchangeNumber, n);
  }
  const Event &gap = back.events[capacity];
  ASSERT_EQ(gap.type, RecordType::Gap);
  EXPECT_EQ(gap.dropped, 50u);
  EXPECT_GE(gap.lastDroppedStamp, gap.stamp);
  EXPECT_GE(gap.stamp, back.events[capacity - 1].stamp);
  for (uint32_t n = 0; n < 10; ++n) {
    EXPECT_EQ(back.events[capacity + 1 + n].exchangeNumber, capacity + 50 + n);
    EXPECT_GE(back.events[capacity + 1 + n].stamp, gap.lastDroppedStamp);
  }
  EXPECT_EQ(back.events.back().type, RecordType::End);
  EXPECT_EQ(back.events.back().dropped, 50u);
}

// ---- Reading cut and foreign files ---------------------------------------------------------------

// An exchange under way while the robots are cut down serves a group the new count no longer has.
// It belongs to the robots before, so it is recorded before the change and reads as a good record.
TEST_F(ManualRecordingTest, AnExchangeOfTheRobotsBeforeAShrinkIsRecordedBeforeTheChange) {
  registerDirectly(addresses(8));
  const std::string file = path("shrink.rec");
  ASSERT_EQ(startRecording(file.c_str()), 0);
  exchange(0);
  registerDirectly(addresses(2, 6000)); // while group 1 of the eight is on its way
  exchange(1);
  exchange(0);
  ASSERT_EQ(stopRecording(), 0);

  const ReadBack back = readRecording(file);
  ASSERT_TRUE(back.opened) << back.error;
  EXPECT_EQ(back.damagedRecords, 0u);
  std::vector<std::pair<RecordType, int32_t>> order;
  for (const Event &e : back.events) {
    order.emplace_back(e.type, e.type == RecordType::Exchange ? e.group : static_cast<int32_t>(e.registered.size()));
  }
  const std::vector<std::pair<RecordType, int32_t>> expected = {
      {RecordType::Exchange, 0}, {RecordType::Exchange, 1}, {RecordType::Registration, 2},
      {RecordType::Exchange, 0}, {RecordType::End, 0}};
  EXPECT_EQ(order, expected);
}

TEST_F(ManualRecordingTest, AFileCutAtAnyByteReadsBackWithoutTheTornRecord) {
  sim::setFixedTimeStep(4ms);
  registerDirectly(addresses(5));
  const std::string file = path("whole.rec");
  ASSERT_EQ(startRecording(file.c_str()), 0);
  exchange(0, 6);
  exchange(1, 6);
  registerDirectly(addresses(3, 7000));
  exchange(0, 4);
  ASSERT_EQ(stopRecording(), 0);

  const auto bytes = fileBytes(file);
  const ReadBack whole = readRecording(file);
  ASSERT_TRUE(whole.opened) << whole.error;
  const size_t header = recording::headerSize(5);
  ASSERT_EQ(bytes.size(), header + (16 + 1 + 1) * recording::kRecordSize);
  ASSERT_EQ(whole.events.size(), 18u);

  for (size_t size = 0; size <= bytes.size(); ++size) {
    const ReadBack back = readRecording(bytes, size, "cut");
    ASSERT_TRUE(back.opened) << "cut at " << size << ": " << back.error;
    const size_t records = size < header ? 0 : (size - header) / recording::kRecordSize;
    ASSERT_EQ(back.header.complete, size >= header) << size;
    ASSERT_EQ(back.damagedRecords, 0u) << size;
    ASSERT_EQ(back.sawEnd, records == 18) << size;
    // The registration needs its one record; everything before the cut is there, nothing after.
    ASSERT_EQ(back.events.size(), records) << size;
    for (size_t n = 0; n < records; ++n) {
      ASSERT_EQ(back.events[n].type, whole.events[n].type) << size;
      ASSERT_EQ(back.events[n].stamp, whole.events[n].stamp) << size;
      ASSERT_EQ(back.events[n].reply, whole.events[n].reply) << size;
    }
    ASSERT_EQ(back.tornBytes, size < header ? size : (size - header) % recording::kRecordSize) << size;
  }
}

TEST_F(ManualRecordingTest, ADamagedRecordIsSkippedAndTheRestReads) {
  registerDirectly(addresses(4));
  const std::string file = path("damaged.rec");
  ASSERT_EQ(startRecording(file.c_str()), 0);
  exchange(0, 5);
  ASSERT_EQ(stopRecording(), 0);
  auto bytes = fileBytes(file);
  bytes[recording::headerSize(4) + 2 * recording::kRecordSize + 100] ^= 0x01; // inside exchange 2
  writeFile(file, bytes.data(), bytes.size());

  const ReadBack back = readRecording(file);
  ASSERT_TRUE(back.opened) << back.error;
  EXPECT_EQ(back.damagedRecords, 1u);
  const auto exchanges = back.exchanges();
  ASSERT_EQ(exchanges.size(), 4u);
  EXPECT_EQ(exchanges[1].exchangeNumber, 1u);
  EXPECT_EQ(exchanges[2].exchangeNumber, 3u);
  EXPECT_TRUE(back.sawEnd);
}

TEST_F(RecordingTest, AFileWhoseHeaderIsNotOursIsRefusedWithAClearMessage) {
  const std::string good = path("ours.rec");
  ASSERT_EQ(startRecording(good.c_str()), 0);
  ASSERT_EQ(stopRecording(), 0);
  const auto ours = fileBytes(good);

  auto newer = ours;
  newer[8] = 2; // format version 2
  auto damaged = ours;
  damaged[20] ^= 0xFF; // inside the wall-clock start
  const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";
  const std::string csv = "time_us,address,kind\n0,3000,3\n";
  const struct {
    const char *label;
    std::vector<uint8_t> bytes;
    std::string expected;
  } cases[] = {
      {"a picture", std::vector<uint8_t>(png.begin(), png.end()),
       "not a morvik-link recording (unknown header)"},
      {"a CSV file", std::vector<uint8_t>(csv.begin(), csv.end()),
       "not a morvik-link recording (unknown header)"},
      {"one foreign byte", {'X'}, "not a morvik-link recording (unknown header)"},
      {"a later format", newer, "recording format version 2, this reader knows version 1"},
      {"a damaged header", damaged, "damaged recording header (checksum)"},
  };
  const std::string file = path("foreign");
  for (const auto &c : cases) {
    writeFile(file, c.bytes.data(), c.bytes.size());
    const ReadBack back = readRecording(file);
    EXPECT_FALSE(back.opened) << c.label;
    EXPECT_EQ(back.error, file + ": " + c.expected) << c.label;
  }
  const ReadBack missing = readRecording(file + "-missing");
  EXPECT_FALSE(missing.opened);
  EXPECT_EQ(missing.error, file + "-missing: No such file or directory");
}
