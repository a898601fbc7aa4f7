// morvik-export as a user runs it: a recording made by the library on the simulator goes in, the
// CSV comes out and is checked against the getters and the simulator's command log.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "command-slot-decoder.h"
#include "recording-link-fixture.h"

using namespace morvik;
using namespace morvik::testing;

namespace {

// `status` is the exit code, or -1 when the program could not be started or did not exit by
// itself, for instance after a signal.
struct ProgramRun {
  int status;
  std::string output; // standard output and standard error
};

// The command goes through a shell, which splits `args` at spaces; a path with a space in it would
// arrive as two arguments.
ProgramRun runExport(const std::string &args) {
  const std::string command = std::string(MORVIK_EXPORT_PROGRAM) + " " + args + " 2>&1";
  std::FILE *pipe = ::popen(command.c_str(), "r");
  ProgramRun run{-1, ""};
  if (pipe == nullptr) {
    return run;
  }
  char buffer[4096];
  size_t got;
  // Reads to the end of the output before pclose() waits, so the program cannot block on a full
  // pipe while the test waits for it.
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    run.output.append(buffer, got);
  }
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

using Row = std::map<std::string, std::string>;

// Turns each line into a map from column name to cell, with the names taken from the first line.
// Quoting is not understood: every comma separates two cells. A file that is missing or empty
// gives no rows and leaves `columns` as it was.
std::vector<Row> readCsv(const std::string &path, std::vector<std::string> &columns) {
  std::ifstream in(path);
  std::string line;
  std::vector<Row> rows;
  auto split = [](const std::string &text) {
    std::vector<std::string> cells;
    std::stringstream ss(text);
    std::string cell;
    while (std::getline(ss, cell, ',')) {
      cells.push_back(cell);
    }
    // std::getline yields no empty cell after a trailing comma: "a,b," would give two cells
    // instead of three, and every row whose last field is empty would fail the size check below.
    if (!text.empty() && text.back() == ',') {
      cells.emplace_back();
    }
    return cells;
  };
  if (!std::getline(in, line)) {
    return rows;
  }
  columns = split(line);
  while (std::getline(in, line)) {
    const auto cells = split(line);
    EXPECT_EQ(cells.size(), columns.size()) << line;
    Row row;
    // Bounded by both sizes, so a row of the wrong length fails the expectation above without
    // reading past either vector.
    for (size_t n = 0; n < cells.size() && n < columns.size(); ++n) {
      row[columns[n]] = cells[n];
    }
    rows.push_back(row);
  }
  return rows;
}

// The getter behind each reply column, written out here rather than taken from the tool.
const std::vector<std::pair<std::string, std::function<int32_t(int32_t)>>> &getterColumns() {
  // Built on the first call and kept. The lambdas capture the sensor index by value because they
  // outlive the loop that made them.
  static const std::vector<std::pair<std::string, std::function<int32_t(int32_t)>>> columns = [] {
    std::vector<std::pair<std::string, std::function<int32_t(int32_t)>>> c;
    for (int s = 0; s < 8; ++s) {
      c.emplace_back("proximity_" + std::to_string(s), [s](int32_t a) { return getProximity(a, s); });
    }
    for (int s = 0; s < 8; ++s) {
      c.emplace_back("proximity_ambient_" + std::to_string(s),
                     [s](int32_t a) { return getProximityAmbient(a, s); });
    }
    for (int s = 0; s < 4; ++s) {
      c.emplace_back("ground_" + std::to_string(s), [s](int32_t a) { return getGround(a, s); });
    }
    for (int s = 0; s < 4; ++s) {
      c.emplace_back("ground_ambient_" + std::to_string(s),
                     [s](int32_t a) { return getGroundAmbient(a, s); });
    }
    c.emplace_back("acc_x", getAccX);
    c.emplace_back("acc_y", getAccY);
    c.emplace_back("acc_z", getAccZ);
    c.emplace_back("battery_adc", getBatteryAdc);
    c.emplace_back("selector", [](int32_t a) { return static_cast<int32_t>(getSelector(a)); });
    c.emplace_back("tv_remote_command",
                   [](int32_t a) { return static_cast<int32_t>(getTVRemoteCommand(a)); });
    c.emplace_back("flag_rx", getFlagRX);
    c.emplace_back("left_mot_steps", getLeftMotSteps);
    c.emplace_back("right_mot_steps", getRightMotSteps);
    c.emplace_back("odom_theta_deg", getOdomTheta);
    c.emplace_back("odom_xpos_mm", getOdomXpos);
    c.emplace_back("odom_ypos_mm", getOdomYpos);
    return c;
  }();
  return columns;
}

using Export = ManualRecordingTest;

} // namespace

// A seeded run with a fixed time step, recorded and exported: one command row per exchange with
// the packet the simulator received; one reply row per registered robot whose slot carried data,
// holding what the getters returned after that exchange, and only that kind's fields.
TEST_F(Export, CsvRowsEqualTheSimulatorsLogAndTheGettersAfterEachExchange) {
  sim::setFixedTimeStep(std::chrono::milliseconds(4));
  sim::setReplyLoss(0.2, 3);
  // Well above the 300 exchanges below, so the log can hold them all.
  sim::setCommandLogCapacity(10'000);
  const std::vector<int32_t> list = {3000, 3001, 3002, 3003, 3004, 3005};
  registerDirectly(list);
  for (int32_t a : list) {
    // Gives neighbouring robots different speeds, so that swapped slots would show in the packets:
    // 3000 gets 20, 3004 gets 24, and 3005 starts again at 20.
    setLeftSpeed(a, static_cast<int8_t>(20 + a % 5));
    setRightSpeed(a, 30);
  }
  const std::string file = path("export.rec");
  const std::string csv = path("export.csv");
  ASSERT_EQ(startRecording(file.c_str()), 0);
  // Emptied once the recording runs, so that entry n of the log and exchange n of the recording
  // are the same packet.
  sim::clearCommandLog();
  constexpr int kExchanges = 300;
  // Getter values after exchange n, by address.
  std::vector<std::map<int32_t, std::map<std::string, int32_t>>> after(kExchanges);
  // The getters are read during the run, after each exchange, because they show the current value
  // only; once the run is over the earlier values could no longer be compared.
  exchangeGroupsInTurn(kExchanges, list, [&](int n, int, int32_t address) {
    for (const auto &[column, getter] : getterColumns()) {
      after[static_cast<size_t>(n)][address][column] = getter(address);
    }
  });
  ASSERT_EQ(stopRecording(), 0);
  const auto log = sim::commandLog();
  // The comparisons below use the exchange number as an index into the log, so the two have to
  // match one to one.
  ASSERT_EQ(log.size(), static_cast<size_t>(kExchanges));

  const ProgramRun run = runExport(file + " --csv " + csv);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("exchanges      300"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("closed by stopRecording"), std::string::npos) << run.output;

  std::vector<std::string> columns;
  const auto rows = readCsv(csv, columns);
  ASSERT_GE(columns.size(), 6u);
  // Only these six columns are pinned to their positions; the reply columns are looked up by name
  // and may stand anywhere.
  EXPECT_EQ(std::vector<std::string>(columns.begin(), columns.begin() + 6),
            (std::vector<std::string>{"row", "time_us", "exchange", "group", "address", "kind"}));
  for (const auto &[column, getter] : getterColumns()) {
    EXPECT_NE(std::find(columns.begin(), columns.end(), column), columns.end()) << column;
  }

  // Reply kind to the number of columns it fills. The counts add up to 8 + 8 + 8 + 7 + 5 = 36, the
  // number of getter columns, which leaves no column over.
  const std::map<int, size_t> fieldsPerKind = {{3, 8}, {4, 8}, {5, 8}, {6, 7}, {7, 5}};
  size_t commands = 0, replies = 0, compared = 0;
  std::map<int, int> kinds;
  int64_t lastTime = -1;
  for (const Row &row : rows) {
    const int n = std::stoi(row.at("exchange"));
    // Has to stop the test, since n indexes `after` and `log` from here on.
    ASSERT_LT(n, kExchanges);
    const int64_t time = std::stoll(row.at("time_us"));
    // Not strictly greater, because the command row and the reply rows of one exchange may share a
    // time.
    EXPECT_GE(time, lastTime) << "rows in time order";
    lastTime = time;
    // The run alternates between two groups, the first four robots in group 0 and the other two in
    // group 1, so even exchanges belong to group 0.
    EXPECT_EQ(std::stoi(row.at("group")), n % 2);
    if (row.at("row") == "command") {
      // The count so far has to equal the exchange number, which catches a missing, a repeated and
      // a misplaced command row alike.
      EXPECT_EQ(static_cast<size_t>(n), commands) << "one command row per exchange, in order";
      ++commands;
      EXPECT_EQ(row.at("command"), hex(log[static_cast<size_t>(n)].bytes, 64)) << "exchange " << n;
      EXPECT_EQ(row.at("send_result"), "0");
      EXPECT_EQ(row.at("receive_result"), "0");
      EXPECT_EQ(row.at("received_bytes"), "64");
      continue;
    }
    ASSERT_EQ(row.at("row"), "reply");
    ++replies;
    const int32_t address = std::stoi(row.at("address"));
    const int kind = std::stoi(row.at("kind"));
    ++kinds[kind];
    // at() throws for an address that was never snapshotted, where operator[] would add an empty
    // entry and hide the mistake.
    const auto &expected = after[static_cast<size_t>(n)].at(address);
    size_t filled = 0;
    for (const auto &[column, getter] : getterColumns()) {
      // An empty cell means that this kind of reply does not carry the field. The cells that are
      // filled are counted and checked against the table after the loop.
      if (row.at(column).empty()) {
        continue;
      }
      ++filled;
      ++compared;
      EXPECT_EQ(std::stoi(row.at(column)), expected.at(column))
          << "exchange " << n << " robot " << address << " " << column;
    }
    EXPECT_EQ(filled, fieldsPerKind.at(kind)) << "exchange " << n << " kind " << kind;
  }
  EXPECT_EQ(commands, static_cast<size_t>(kExchanges));
  // 150 exchanges of 4 robots and 150 of 2, a fifth of the slots lost.
  EXPECT_GT(replies, 600u);
  // There are 150 * 4 + 150 * 2 = 900 slots, and a fifth lost leaves about 720 replies; the bounds
  // of 600 and 840 leave room for the random draw.
  EXPECT_LT(replies, 840u);
  EXPECT_EQ(kinds.size(), 5u) << "every kind with data appeared";
  // Guards against a test that passes by comparing little: about 720 replies with 36 / 5 = 7.2
  // fields on average make roughly 5200 comparisons.
  EXPECT_GT(compared, 4000u);
}

TEST_F(Export, ACutRecordingExportsWhatItHolds) {
  registerDirectly({3000, 3001});
  const std::string file = path("cut.rec");
  const std::string csv = path("cut.csv");
  ASSERT_EQ(startRecording(file.c_str()), 0);
  exchange(0, 10);
  ASSERT_EQ(stopRecording(), 0);
  auto bytes = fileBytes(file);
  // Cut in the middle of exchange 7: the end mark and exchanges 7..9 are gone.
  bytes.resize(recording::headerSize(2) + 7 * recording::kRecordSize + 61);
  writeFile(file, bytes.data(), bytes.size());

  const ProgramRun run = runExport(file + " --csv " + csv);
  // A recording without its end, as a crash leaves it, is still a success for the program; the
  // summary only mentions what is lacking.
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("no end mark"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("61 bytes of a torn record ignored"), std::string::npos) << run.output;
  std::vector<std::string> columns;
  const auto rows = readCsv(csv, columns);
  const auto commands =
      std::count_if(rows.begin(), rows.end(), [](const Row &r) { return r.at("row") == "command"; });
  // Both robots were registered before the recording began and so stand in the header. The seven
  // whole records left are therefore exchanges 0 to 6, and the 61 bytes of the eighth give no row.
  EXPECT_EQ(commands, 7);
}

TEST_F(Export, AFileThatIsNotARecordingIsRefused) {
  const std::string file = path("not-a-recording.csv");
  const std::string text = "time_us,address\n0,3000\n";
  writeFile(file, reinterpret_cast<const uint8_t *>(text.data()), text.size());
  const ProgramRun run = runExport(file + " --csv " + path("never.csv"));
  EXPECT_EQ(run.status, 1);
  // The whole output is compared, so the program may print this one line and nothing else, neither
  // a summary nor a usage text.
  EXPECT_EQ(run.output, "morvik-export: " + file + ": not a morvik-link recording (unknown header)\n");

  // This one fails when the file is opened, before any header is looked at, and the reason is the
  // system's own text for the error.
  const ProgramRun missing = runExport(file + "-missing");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.output, "morvik-export: " + file + "-missing: No such file or directory\n");
}

// A path that opens but cannot be read as a file is an error, not an empty recording.
TEST_F(Export, AnUnreadableInputIsRefused) {
  // On Linux fopen() opens a directory for reading and only the first fread() fails, so this
  // reaches the reader's ferror() check and not the failed open.
  const std::string directory = ::testing::TempDir();
  const ProgramRun run = runExport(directory);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(run.output, "morvik-export: " + directory + ": Is a directory\n");
}

// Writing the CSV over the recording being read would destroy the recording.
TEST_F(Export, TheCsvIsNeverWrittenOverTheRecording) {
  registerDirectly({3000});
  const std::string file = path("self.rec");
  ASSERT_EQ(startRecording(file.c_str()), 0);
  exchange(0, 5);
  ASSERT_EQ(stopRecording(), 0);
  const auto before = fileBytes(file);
  // The recording gets three names: its own path, the same path with "/./" in it, and a symbolic
  // link. Comparing the path strings would catch only the first.
  const std::string link = path("self-link.rec");
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  const size_t slash = file.rfind('/');
  const std::string otherSpelling = file.substr(0, slash) + "/./" + file.substr(slash + 1);
  for (const std::string &out : {file, otherSpelling, link}) {
    const ProgramRun run = runExport(file + " --csv " + out);
    EXPECT_EQ(run.status, 1) << out << ": " << run.output;
    EXPECT_EQ(run.output,
              "morvik-export: " + out + ": is the recording being read; choose another CSV path\n");
    // The refusal has to come before the output is opened for writing, since opening it would
    // already truncate the recording; the message alone would not show that.
    EXPECT_EQ(fileBytes(file), before) << out;
  }
}

TEST_F(Export, WrongArgumentsPrintTheUsage) {
  // Covers missing values, repeated options, a second input, an unknown option, an unknown
  // compression, and a compression given without --mcap.
  for (const char *args : {"", "a.rec --csv", "a.rec --mcap", "a.rec --mcap x --mcap y", "a.rec b.rec",
                           "a.rec --frobnicate", "a.rec --mcap x --compression", "a.rec --mcap x --compression gzip",
                           "a.rec --mcap x --compression zstd --compression lz4", "a.rec --compression lz4"}) {
    const ProgramRun run = runExport(args);
    // Status 2 marks a wrong call, while an input that cannot be read gives 1. The test creates no
    // a.rec, so the arguments have to be judged before the input is opened.
    EXPECT_EQ(run.status, 2) << args;
    EXPECT_NE(run.output.find("usage: "), std::string::npos) << args;
  }
}

// Crafted files (tools/export/tests/crafted, made by make-crafted.py): every checksum is right,
// but fields lie outside their ranges, records repeat or go back. The reader skips exactly those
// records as damaged and reads the rest; under UBSan nothing overflows on the way.
TEST(ExportCrafted, RecordsOutOfRangeRepeatedOrOutOfOrderAreDamagedAndTheRestReads) {
  // What each file is expected to yield. `replies` is compared only with the program's summary,
  // the other numbers with the reader's events and counters, and `closed` tells whether the end
  // mark is reached.
  const struct {
    const char *file;
    int exchanges, replies, damaged, registrations, gaps;
    bool closed;
  } cases[] = {
      {"group-beyond-the-robots.rec", 6, 20, 3, 0, 0, true},
      {"no-robots.rec", 2, 0, 1, 0, 0, true},
      {"stamps-out-of-range.rec", 4, 12, 5, 0, 0, false},
      {"latest-time-of-day.rec", 3, 10, 1, 0, 0, true},
      {"repeated-records.rec", 8, 24, 3, 0, 0, true},
      {"numbers-going-back.rec", 6, 18, 2, 0, 0, true},
      {"numbers-wrapping.rec", 4, 12, 0, 0, 0, true},
      {"fields-out-of-range.rec", 5, 16, 4, 0, 0, true},
      {"registrations.rec", 15, 56, 7, 2, 0, true},
      {"gaps.rec", 4, 12, 3, 0, 2, true},
      {"unknown-types.rec", 4, 12, 0, 0, 0, true},
      {"after-the-end.rec", 2, 6, 0, 0, 0, true},
      {"poses-and-timeouts.rec", 6, 18, 8, 0, 0, true},
      {"shrink-written-by-1-1.rec", 4, 12, 2, 3, 1, true},
  };
  for (const auto &c : cases) {
    const std::string file = std::string(MORVIK_CRAFTED_DIR) + "/" + c.file;
    const ReadBack back = readRecording(file);
    ASSERT_TRUE(back.opened) << c.file << ": " << back.error;
    int exchanges = 0, registrations = 0, gaps = 0;
    uint32_t lastNumber = 0;
    for (const auto &e : back.events) {
      if (e.type == recording::RecordType::Exchange) {
        // The unsigned difference allows for the 32-bit counter wrapping: from 0xFFFFFFFF to 2 it
        // is 3 and passes, while from 5 back to 3 it is 0xFFFFFFFE and fails. The first exchange
        // has no predecessor to compare with.
        EXPECT_TRUE(exchanges == 0 || e.exchangeNumber - lastNumber < 0x80000000u) << c.file << " in order";
        lastNumber = e.exchangeNumber;
        ++exchanges;
      }
      registrations += e.type == recording::RecordType::Registration ? 1 : 0;
      gaps += e.type == recording::RecordType::Gap ? 1 : 0;
    }
    EXPECT_EQ(exchanges, c.exchanges) << c.file;
    EXPECT_EQ(back.damagedRecords, static_cast<uint64_t>(c.damaged)) << c.file;
    EXPECT_EQ(registrations, c.registrations) << c.file;
    EXPECT_EQ(gaps, c.gaps) << c.file;
    EXPECT_EQ(back.sawEnd, c.closed) << c.file;

    // The same through the program, whose reply rows are the robots' decoded slots.
    const ProgramRun run = runExport(file);
    // Without an output option the program prints just its summary, which is all that is needed
    // here.
    ASSERT_EQ(run.status, 0) << c.file << ": " << run.output;
    // The space after the number is part of the search, so that an expected 2 is not found in 20.
    EXPECT_NE(run.output.find("exchanges      " + std::to_string(c.exchanges) + " "), std::string::npos)
        << c.file << ": " << run.output;
    EXPECT_NE(run.output.find("replies        " + std::to_string(c.replies) + " "), std::string::npos)
        << c.file << ": " << run.output;
    // Checked in both directions: the word has to appear when records were damaged and must be
    // absent when none were, as for the file with unknown record types.
    EXPECT_EQ(run.output.find("damaged") != std::string::npos, c.damaged > 0) << c.file << ": " << run.output;
  }
}

TEST(ExportCrafted, AHeaderWithTimesOutOfRangeIsRefused) {
  for (const char *name :
       {"header-negative-wall-clock.rec", "header-negative-monotonic.rec", "header-wall-clock-too-late.rec",
        "header-monotonic-too-late.rec"}) {
    const std::string file = std::string(MORVIK_CRAFTED_DIR) + "/" + name;
    const ProgramRun run = runExport(file);
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_EQ(run.output, "morvik-export: " + file + ": damaged recording header (times)\n");
  }
}

// What the MCAP command channel reports of each packet: the slot read back gives exactly what the
// setters stored, for every slot of a full group.
TEST_F(Export, ACommandSlotReadsBackWhatTheSettersStored) {
  // Four robots fill all the slots of one group, so a single exchange carries every row of the
  // table below.
  const std::vector<int32_t> list = {3000, 3001, 3002, 3003};
  registerDirectly(list);
  sim::setCommandLogCapacity(10);
  // Plain int32_t for all fields, so that -128 and 0xFF both fit and a failed comparison prints
  // numbers, where 8-bit types would print characters.
  const struct {
    int32_t left, right, red, green, blue, smallLeds;
  } rows[] = {{-127, 127, 0, 100, 50, 0xFF}, {0, -1, 1, 2, 3, 0x01}, {55, -55, 100, 0, 0, 0x00},
              {-128, 1, 7, 8, 9, 0xAA}};
  for (size_t n = 0; n < list.size(); ++n) {
    setLeftSpeed(list[n], static_cast<int8_t>(rows[n].left));
    setRightSpeed(list[n], static_cast<int8_t>(rows[n].right));
    setRed(list[n], static_cast<uint8_t>(rows[n].red));
    setGreen(list[n], static_cast<uint8_t>(rows[n].green));
    setBlue(list[n], static_cast<uint8_t>(rows[n].blue));
    // Bit `led` of the mask switches that one LED: 0xAA turns on 1, 3, 5 and 7, and 0x01 only LED
    // 0.
    for (int led = 0; led < 8; ++led) {
      setSmallLed(list[n], led, (rows[n].smallLeds >> led) & 1);
    }
  }
  // Three robots each get a different request and the first gets none, so that flag bytes read
  // from the wrong slot can be told apart below.
  turnOnFrontIRs(list[1]);
  enableCliffAvoidance(list[2]);
  startOdometryCalibration(list[3]);
  // Leaves the packet of the single exchange that follows as the only entry, so log[0] is the one
  // to decode.
  sim::clearCommandLog();
  exchange(0);
  const auto log = sim::commandLog();
  ASSERT_EQ(log.size(), 1u);
  for (int k = 0; k < 4; ++k) {
    const recording::CommandSlot c = recording::commandSlot(log[0].bytes, k);
    // Compared in the low 16 bits of the address; for these robots the mask changes nothing, as
    // 3000 is 0x0BB8.
    EXPECT_EQ(c.address, list[static_cast<size_t>(k)] & 0xFFFF);
    EXPECT_EQ(c.leftSpeed, rows[k].left == -128 ? -127 : rows[k].left) << k; // -128 travels as -127
    EXPECT_EQ(c.rightSpeed, rows[k].right) << k;
    EXPECT_EQ(c.red, rows[k].red) << k;
    EXPECT_EQ(c.green, rows[k].green) << k;
    EXPECT_EQ(c.blue, rows[k].blue) << k;
    EXPECT_EQ(c.smallLeds, rows[k].smallLeds) << k;
    EXPECT_EQ(c.flagByte0, getFlagTX(list[static_cast<size_t>(k)], 0)) << k;
    EXPECT_EQ(c.flagByte1, getFlagTX(list[static_cast<size_t>(k)], 1)) << k;
  }
}

// The outputs of --mcap refused as those of --csv are: the recording itself, and a foreign input.
TEST_F(Export, TheMcapFileIsNeverWrittenOverTheRecordingAndAForeignFileMakesNone) {
  registerDirectly({3000});
  const std::string file = path("self-mcap.rec");
  ASSERT_EQ(startRecording(file.c_str()), 0);
  exchange(0, 5);
  ASSERT_EQ(stopRecording(), 0);
  const auto before = fileBytes(file);
  // Refused with status 1, like an unreadable input, because the arguments are well formed and
  // only the file they name is the problem.
  const ProgramRun self = runExport(file + " --mcap " + file);
  EXPECT_EQ(self.status, 1) << self.output;
  EXPECT_EQ(self.output, "morvik-export: " + file + ": is the recording being read; choose another MCAP path\n");
  EXPECT_EQ(fileBytes(file), before);

  // Here the mistake is visible in the arguments alone, hence status 2; two exports into one path
  // would overwrite each other.
  const ProgramRun both = runExport(file + " --csv " + path("x.out") + " --mcap " + path("x.out"));
  EXPECT_EQ(both.status, 2) << "one path for both outputs: " << both.output;

  const std::string mcap = path("made.mcap");
  const ProgramRun made = runExport(file + " --mcap " + mcap);
  ASSERT_EQ(made.status, 0) << made.output;
  // Shows only that something was written; the content of the MCAP file is not examined here.
  EXPECT_EQ(fileBytes(mcap).size() > 100, true);
  // The summary has to be printed along with the MCAP output as well, not only when no output file
  // is asked for.
  EXPECT_NE(made.output.find("exchanges      5 "), std::string::npos) << "the summary too: " << made.output;
}
