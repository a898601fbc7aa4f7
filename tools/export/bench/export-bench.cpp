// morvik-export-bench: how long morvik-export takes for a long recording of a full base station,
// and how large its outputs are. The recording is made here, record by record, with the encoders
// the library's recorder writes with: 100 robots, one exchange every 4 ms, a fifth of the replies
// lost, the robots driving circles (so that odometry and poses change), for ten minutes by default.
//   morvik-export-bench [MINUTES] [--keep DIR]
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "morvik-lib/recording-format.h"

using namespace morvik::recording;

namespace {

constexpr int kRobots = 100;
constexpr int kGroups = MORVIK_PACKET_GROUPS(kRobots);
constexpr int64_t kPeriodUs = 4000;

// Stores the low 16 bits of v, low byte first. A negative v goes out in two's complement: -300 is
// 0xFED4, so the bytes are 0xD4 and 0xFE.
void put16(uint8_t *at, int v) {
  at[0] = static_cast<uint8_t>(v & 0xFF);
  at[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// One robot's reply slot of the given kind at time t (seconds).
void replySlot(uint8_t *slot, int kind, int robot, double t) {
  std::memset(slot, 0, 16);
  slot[0] = static_cast<uint8_t>(kind);
  for (int n = 0; n < 7; ++n) {
    put16(slot + 1 + 2 * n, (robot * 13 + n * 71 + static_cast<int>(t * 10)) % 4000);
  }
  // Kind 7 overwrites bytes 1 to 14 of the filler above: two 32-bit counters that grow with t,
  // then three 16-bit values from an angle that advances 0.2 rad per second, with each robot one
  // radian ahead of the one before.
  if (kind == 7) {
    const double angle = t * 0.2 + robot;
    for (int b = 0; b < 4; ++b) {
      slot[1 + b] = static_cast<uint8_t>((static_cast<int32_t>(t * 500) >> (8 * b)) & 0xFF);
      slot[5 + b] = static_cast<uint8_t>((static_cast<int32_t>(t * 480) >> (8 * b)) & 0xFF);
    }
    // A full turn in radians times 573 is about 3600, so fmod keeps the value below 3600 however
    // long the recording is; at angle 7 it is 4011 - 3600 = 411.
    put16(slot + 9, static_cast<int>(std::fmod(angle * 573.0, 3600.0)));
    put16(slot + 11, static_cast<int>(300 * std::cos(angle)));
    put16(slot + 13, static_cast<int>(300 * std::sin(angle)));
  }
  slot[15] = static_cast<uint8_t>(kind == 3 ? 0x02 : robot % 16);
}

// Writes the header, the exchanges and the end mark to path and returns the exchange count as text
// for the headline. The loss generator starts from a fixed seed, so repeated runs lose the same
// replies. kRobots has to be a multiple of four, because every slot of every group indexes
// addresses.
std::string makeRecording(const std::string &path, double minutes) {
  std::FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::vector<int32_t> addresses;
  for (int n = 0; n < kRobots; ++n) {
    addresses.push_back(3000 + n);
  }
  const int64_t mono = 1'000'000'000;
  uint8_t header[kHeaderMaxSize];
  const size_t headerLength = encodeHeader(header, 1'766'000'000'000'000, mono, addresses.data(), kRobots);
  std::fwrite(header, 1, headerLength, out);
  // Ten minutes give 600,000,000 us / 4000 = 150,000 exchanges; a fraction of a period is cut off.
  const auto exchanges = static_cast<uint32_t>(minutes * 60e6 / kPeriodUs);
  uint32_t lossState = 12345;
  uint8_t body[kRecordSize];
  for (uint32_t n = 0; n < exchanges; ++n) {
    const int group = static_cast<int>(n % kGroups);
    const double t = n * kPeriodUs / 1e6;
    uint8_t command[kPacketBytes] = {0x27};
    uint8_t reply[kPacketBytes] = {};
    uint8_t decoded = 0;
    for (int k = 0; k < 4; ++k) {
      const int robot = 4 * group + k;
      uint8_t *slot = command + 1 + 15 * k;
      slot[0] = static_cast<uint8_t>(robot % 100);
      slot[4] = 0x80 | 20;
      slot[5] = 0x80 | 30;
      // The address goes high byte first, unlike the values put16 stores: 3000 is 0x0BB8, written
      // as 0x0B, 0xB8.
      slot[13] = static_cast<uint8_t>(addresses[robot] >> 8);
      slot[14] = static_cast<uint8_t>(addresses[robot] & 0xFF);
      lossState = lossState * 1103515245u + 12345u;
      if ((lossState >> 16) % 5 != 0) { // a fifth of the replies lost
        // n / kGroups counts the rounds over all groups, so a robot steps through kinds 3 to 7
        // from one round to the next; in round 2, slot 1 sends 3 + (2 + 1) % 5 = 6.
        replySlot(reply + 16 * k, 3 + static_cast<int>((n / kGroups + k) % 5), robot, t);
        decoded = static_cast<uint8_t>(decoded | (1u << k));
      }
    }
    encodeExchange(body, mono + static_cast<int64_t>(n) * kPeriodUs, group, decoded, 0, 0, 64, n, command, reply);
    // The CRC covers the record body and sits right behind it, so it is computed only once
    // encodeExchange has filled the body.
    putU32(body + kRecordBodySize, crc32(body, kRecordBodySize));
    std::fwrite(body, 1, kRecordSize, out);
  }
  encodeEnd(body, mono + static_cast<int64_t>(exchanges) * kPeriodUs, 0);
  putU32(body + kRecordBodySize, crc32(body, kRecordBodySize));
  std::fwrite(body, 1, kRecordSize, out);
  std::fclose(out);
  return std::to_string(exchanges) + " exchanges";
}

double mib(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / (1024.0 * 1024.0) : -1.0;
}

// Wall time of one shell command, process start included. WEXITSTATUS means something only when
// WIFEXITED holds, hence the order of the tests. A failed run ends the benchmark, because its time
// would say nothing.
double run(const std::string &command) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "export-bench: failed: %s\n", command.c_str());
    std::exit(1);
  }
  return seconds;
}

} // namespace

int main(int argc, char **argv) {
  double minutes = 10;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    // A last --keep without a directory falls through to atof, which gives 0 and so leads to the
    // usage line.
    if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) {
      dir = argv[++i];
    } else {
      minutes = std::atof(argv[i]);
    }
  }
  if (minutes <= 0) {
    std::fprintf(stderr, "usage: %s [MINUTES] [--keep DIR]\n", argv[0]);
    return 2;
  }
  const bool keep = !dir.empty();
  if (!keep) {
    char pattern[] = "/tmp/morvik-export-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      std::perror("mkdtemp");
      return 1;
    }
    dir = pattern;
  }
  const std::string rec = dir + "/bench.rec", csv = dir + "/bench.csv", mcap = dir + "/bench.mcap";
  const std::string made = makeRecording(rec, minutes);
  std::printf("export of %.1f minutes of %d robots (%s, %.1f MiB recording):\n", minutes, kRobots, made.c_str(),
              mib(rec));
  const std::string program = MORVIK_EXPORT_PROGRAM;
  // Each run writes the same mcap path, so the size is taken before the next one starts; with
  // --keep, the uncompressed file is the one that remains.
  for (const char *compression : {"zstd", "lz4", "none"}) {
    const double mcapSeconds =
        run(program + " " + rec + " --mcap " + mcap + " --compression " + compression + " >/dev/null");
    std::printf("  --mcap --compression %-4s  %7.2f s  %8.1f MiB\n", compression, mcapSeconds, mib(mcap));
  }
  const double csvSeconds = run(program + " " + rec + " --csv " + csv + " >/dev/null");
  std::printf("  --csv                      %7.2f s  %8.1f MiB\n", csvSeconds, mib(csv));
  // rmdir removes only an empty directory, so the three files go first.
  if (!keep) {
    std::remove(rec.c_str());
    std::remove(csv.c_str());
    std::remove(mcap.c_str());
    ::rmdir(dir.c_str());
  }
  return 0;
}
