/*
 * Reads the command line for making a keystore or enrolling one enclave in it, and hands the
 * checked values to the security functions. The options after the folder are parsed first, in any
 * order and mixed with the name; then the branch for the command rejects combinations that do not
 * fit and fills in its default days. Bad arguments print the usage and return 2, while an error
 * text from the security functions returns 1.
 */
#include "keystore-command.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "keystore.h"

namespace morvik::dds {

const char *const kKeystoreUsage =
    "usage: morvik-dds keystore create DIR [--domain N] [--days D]\n"
    "       morvik-dds keystore enroll DIR NAME --role bridge|commander|observer [--robots LIST] [--days D]\n"
    "  create   an identity CA and a permissions CA (EC P-256, valid D days, default 3650) and the\n"
    "           signed governance of DDS domain N (default 0): only enrolled participants, whose\n"
    "           discovery and data are encrypted\n"
    "  enroll   DIR/enclaves/NAME: a certificate and permissions for one role, valid from a day back\n"
    "           for D days (default 365); give it to the program as --security DIR/enclaves/NAME\n"
    "  --role   bridge: publishes state and the base station, reads commands;\n"
    "           commander: reads state, commands robots, engages and releases the emergency stop;\n"
    "           observer: reads only\n"
    "  --robots a commander's robots, as 3000,3001,3010-3019 (default: every robot)\n"
    "DIR/private holds the CAs' keys: keep it on the PC that enrols, never copy it to the others.\n";

namespace {

// Accepts the text only if the whole of it is a number within the bounds. Null fails, so callers
// can pass a missing argument straight on. A failed parse may already have overwritten value, so a
// caller must give up rather than go on with its default.
bool parseCount(const char *text, long low, long high, long &value) {
  if (text == nullptr || *text == '\0') {
    return false;
  }
  errno = 0;
  char *end = nullptr;
  value = std::strtol(text, &end, 10);
  return errno == 0 && *end == '\0' && value >= low && value <= high;
}

// "3000,3001,3010-3019" into addresses (each 0..65535, at most 1000, no repeats).
bool parseRobots(const std::string &text, std::vector<int32_t> &robots, std::string &error) {
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Looks from the second character on, so a leading minus is not taken for a range: "-5" goes
    // whole to parseCount and fails the lower bound.
    const size_t dash = part.find('-', 1);
    long low = 0, high = 0;
    // The comma operator makes a single address a range of one: "3000" gives low = high = 3000,
    // "3010-3019" gives ten addresses, and "3019-3010" fails on low <= high.
    const bool ok = dash == std::string::npos
                        ? parseCount(part.c_str(), 0, 65535, low) && (high = low, true)
                        : parseCount(part.substr(0, dash).c_str(), 0, 65535, low) &&
                              parseCount(part.substr(dash + 1).c_str(), 0, 65535, high) && low <= high;
    if (!ok) {
      error = "--robots: not an address or range: '" + part + "' (as 3000,3001,3010-3019)";
      return false;
    }
    for (long a = low; a <= high; ++a) {
      // Compared with every address so far, so overlapping ranges count as repeats:
      // "3001,3000-3002" stops at the second 3001. The cap below keeps this search short and ends
      // a range such as 0-65535 early.
      for (int32_t seen : robots) {
        if (seen == a) {
          error = "--robots: robot " + std::to_string(a) + " is named twice";
          return false;
        }
      }
      robots.push_back(static_cast<int32_t>(a));
      if (robots.size() > 1000) {
        error = "--robots: at most 1000 robots";
        return false;
      }
    }
    if (comma == std::string::npos) {
      break;
    }
    // After a comma at the very end, start equals text.size() and the loop still runs once more;
    // the empty part then fails instead of being passed over.
    start = comma + 1;
  }
  return true;
}

int usage(const std::string &error) {
  std::fprintf(stderr, "morvik-dds keystore: %s\n%s", error.c_str(), kKeystoreUsage);
  return 2;
}

} // namespace

int runKeystoreCommand(int argc, const char *const *argv) {
  if (argc < 3) {
    return usage("say create or enroll, and the keystore folder");
  }
  const std::string what = argv[1], dir = argv[2];
  std::vector<std::string> positional;
  // A days of -1 means not given, which lets create and enroll each apply their own default.
  long domain = 0, days = -1;
  std::string role, robotsText;
  bool robotsGiven = false;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--domain") {
      if (!parseCount(next, 0, 232, domain)) {
        return usage("--domain needs a DDS domain from 0 to 232");
      }
      ++i;
    } else if (arg == "--days") {
      if (!parseCount(next, 1, 36500, days)) {
        return usage("--days needs a number of days from 1 to 36500");
      }
      ++i;
    } else if (arg == "--role") {
      if (next == nullptr) {
        return usage("--role needs bridge, commander or observer");
      }
      role = next;
      ++i;
    } else if (arg == "--robots") {
      if (next == nullptr) {
        return usage("--robots needs a list of addresses");
      }
      robotsText = next;
      // Kept apart from the text so that an empty list still counts as given: it then fails in
      // parseRobots instead of leaving the commander with every robot.
      robotsGiven = true;
      ++i;
    } else if (!arg.empty() && arg[0] == '-') {
      return usage("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  // The loop above takes the options without regard to the command, so create has to turn away
  // here those meant for enroll.
  if (what == "create") {
    if (!positional.empty() || !role.empty() || robotsGiven) {
      return usage("create takes DIR, --domain and --days");
    }
    const std::string error = security::createKeystore(dir, static_cast<uint32_t>(domain), days > 0 ? days : 3650);
    if (!error.empty()) {
      std::fprintf(stderr, "morvik-dds keystore: %s\n", error.c_str());
      return 1;
    }
    std::printf("morvik-dds keystore: made %s for DDS domain %ld (CAs in %s/public, their keys in %s/private)\n",
                dir.c_str(), domain, dir.c_str(), dir.c_str());
    return 0;
  }
  if (what != "enroll") {
    return usage("unknown keystore command " + what);
  }
  if (positional.size() != 1) {
    return usage("enroll takes DIR and one enclave NAME");
  }
  const auto parsedRole = security::roleFromName(role);
  if (!parsedRole) {
    return usage("--role needs bridge, commander or observer");
  }
  security::Enrolment enrolment;
  enrolment.name = positional[0];
  enrolment.role = *parsedRole;
  enrolment.days = days > 0 ? days : 365;
  if (robotsGiven) {
    if (enrolment.role != security::Role::Commander) {
      return usage("--robots limits a commander");
    }
    std::string error;
    if (!parseRobots(robotsText, enrolment.robots, error)) {
      return usage(error);
    }
  }
  const std::string error = security::enrollEnclave(dir, enrolment);
  if (!error.empty()) {
    std::fprintf(stderr, "morvik-dds keystore: %s\n", error.c_str());
    return 1;
  }
  // The temporary string with the robot count lives until the printf call is complete, so its
  // c_str() stays valid while it is printed.
  std::printf("morvik-dds keystore: enrolled %s as %s%s, valid %ld days: %s/enclaves/%s\n", enrolment.name.c_str(),
              security::roleName(enrolment.role),
              enrolment.robots.empty() ? "" : (" of " + std::to_string(enrolment.robots.size()) + " robots").c_str(),
              enrolment.days, dir.c_str(), enrolment.name.c_str());
  return 0;
}

} // namespace morvik::dds
