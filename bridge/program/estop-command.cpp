/*
 * Says one emergency stop word, engage or release, to the bridges on a domain and reports how many
 * took it. Once the arguments are checked it joins the domain, waits for bridges, says the word,
 * waits for them to obey and then compares the word that now holds with its own. The exit status
 * is 2 for bad arguments and 1 for a failure or an incomplete result.
 */
#include "estop-command.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "enclave.h"
#include "remote-swarm.h"

namespace morvik::dds {

const char *const kEstopUsage =
    "usage: morvik-dds estop [--release] [--bridges N] [--domain N] [--security ENCLAVE] [--timeout S]\n"
    "  engages the emergency stop: every bridge stops all its robots and ignores commands until a\n"
    "  release. It stays engaged when this program ends, and when a bridge starts later.\n"
    "  --release    releases it: a release clears every engage said before it\n"
    "  --bridges N  wait until N bridges are found and obey (default: those found first; a\n"
    "               bridge found later hears the word from the others all the same)\n"
    "  --domain N   the bridges' DDS domain, 0 to 232 (default 0)\n"
    "  --security   a commander's enclave (or MORVIK_DDS_SECURITY); observers may not\n"
    "  --timeout S  how long to wait for the bridges to be found and to obey (default 10)\n"
    "Exits 0 once every bridge found obeys, 1 when none was found or the word could not be said.\n";

namespace {

int usage(const std::string &error) {
  std::fprintf(stderr, "morvik-dds estop: %s\n%s", error.c_str(), kEstopUsage);
  return 2;
}

} // namespace

int runEstopCommand(int argc, const char *const *argv) {
  bool release = false;
  long domain = 0, expected = 1;
  double timeoutS = 10;
  std::string enclaveOption;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
    char *end = nullptr;
    if (arg == "--release") {
      release = true;
    } else if (arg == "--domain") {
      // strtol reports overflow through errno and does not clear it on success, so an older error
      // would be taken for its own.
      errno = 0;
      domain = next != nullptr ? std::strtol(next, &end, 10) : -1;
      // The order matters: end is still null when there is no next argument, so next is tested
      // before end is read. Text without digits, such as "abc", leaves end at its start and fails
      // there; empty text would pass that test and so has its own.
      if (next == nullptr || *next == '\0' || *end != '\0' || errno != 0 || domain < 0 || domain > 232) {
        return usage("--domain needs a DDS domain from 0 to 232");
      }
      ++i;
    } else if (arg == "--bridges") {
      errno = 0;
      expected = next != nullptr ? std::strtol(next, &end, 10) : -1;
      if (next == nullptr || *next == '\0' || *end != '\0' || errno != 0 || expected < 1 || expected > 10000) {
        return usage("--bridges needs a count from 1 to 10000");
      }
      ++i;
    } else if (arg == "--timeout") {
      errno = 0;
      timeoutS = next != nullptr ? std::strtod(next, &end) : -1;
      // "nan" would pass both range tests, as comparisons with it are false; isfinite stops it.
      if (next == nullptr || *next == '\0' || *end != '\0' || errno != 0 || !std::isfinite(timeoutS) ||
          timeoutS <= 0 || timeoutS > 3600) {
        return usage("--timeout needs seconds above 0 and at most 3600");
      }
      ++i;
    } else if (arg == "--security") {
      if (next == nullptr) {
        return usage("--security needs an enclave folder");
      }
      enclaveOption = next;
      ++i;
    } else {
      return usage("unknown argument " + arg);
    }
  }
  const std::string enclave = security::chosenEnclave(enclaveOption);
  RemoteSwarm swarm(static_cast<uint32_t>(domain), enclave);
  if (!swarm.error().empty()) {
    std::fprintf(stderr, "morvik-dds estop: %s\n", swarm.error().c_str());
    return 1;
  }
  if (!swarm.estopError().empty()) {
    std::fprintf(stderr, "morvik-dds estop: %s\n", swarm.estopError().c_str());
    return 1;
  }
  // One deadline serves both waits: with --timeout 10 and 4 s spent finding bridges, 6 s are left
  // for them to obey.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(timeoutS));
  // Fewer bridges than expected do not end the run: the word is still said to those found, and the
  // exit status tells of the shortfall.
  const size_t bridges = swarm.waitBridges(deadline, static_cast<size_t>(expected));
  if (bridges == 0) {
    // A word no bridge took would end with this process: nothing would hold it.
    std::fprintf(stderr, "morvik-dds estop: no bridge found on DDS domain %ld within %g s; nothing said\n", domain, timeoutS);
    return 1;
  }
  const uint64_t generation = swarm.sayEstop(!release);
  if (generation == 0) {
    std::fprintf(stderr, "morvik-dds estop: %s\n", swarm.estopError().c_str());
    return 1;
  }
  swarm.waitObeyed(generation, bridges, deadline);
  // Counted afresh, because the wait may have ended at the deadline with only some obeying.
  const size_t obeying = swarm.bridgesObeying(generation);
  const EstopWord holds = swarm.estop();
  // Another sender's word may have replaced this one meanwhile, so a count for this generation
  // would no longer describe what the bridges obey.
  if (holds.generation != generation) {
    std::fprintf(stderr, "morvik-dds estop: a later word from %s holds: %s\n", holds.origin.c_str(),
                 holds.engaged ? "engaged" : "released");
    return 1;
  }
  std::printf("morvik-dds: emergency stop %s: %zu of %zu bridge%s %s\n", release ? "released" : "engaged", obeying,
              bridges, bridges == 1 ? "" : "s", release ? "take commands again" : "stopped their robots");
  // With --bridges 3, two found and both obeying print "2 of 2", yet 2 < 3 gives status 1.
  return obeying >= bridges && bridges >= static_cast<size_t>(expected) ? 0 : 1;
}

} // namespace morvik::dds
