#include "command-line.h"

#include <getopt.h>

#include <morvik-link.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace morvik::program {

namespace {

// getopt_long's codes for the options every program shares; a program's own get 256 and up.
enum Code : int {
  kWord = 1, // an operand, returned in order ("-" at the head of the short options)
  kHelp = 'h',
  kSim = 128,
  kRobots,
  kBind,
  kPort,
  kRealtime,
  kOwn = 256,
};

// A word such as -5 or -12x: an operand that the address check refuses, never an option.
bool looksNegative(const char *word) {
  return word[0] == '-' && word[1] >= '0' && word[1] <= '9';
}

bool isNumber(const std::string &text) {
  const size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  return text.size() > start && text.find_first_not_of("0123456789", start) == std::string::npos;
}

bool takeWord(const std::string &word, const CommandLineForm &form, CommonOptions &options,
              std::string &error) {
  long long value = 0;
  if (parseInteger(word.c_str(), 0, kMaxRobotAddress, value)) {
    const auto address = static_cast<int32_t>(value);
    // The same robot twice would fill a second row that the library can never reach.
    if (std::find(options.addresses.begin(), options.addresses.end(), address) != options.addresses.end()) {
      error = "robot " + word + " is named twice";
      return false;
    }
    options.addresses.push_back(address);
    return true;
  }
  if (isNumber(word) || parseInteger(word.c_str(), INT64_MIN, INT64_MAX, value)) {
    // The radio carries 16 bits: 70000 would silently be robot 4464.
    error = "not a robot address: " + word + " (addresses are 0 to 65535)";
    return false;
  }
  if (form.takesWords) {
    options.words.push_back(word);
    return true;
  }
  error = "not a robot address: " + word;
  return false;
}

// The option as written, up to a "=": what a refusal names.
std::string writtenName(const char *word) {
  const char *equals = std::strchr(word, '=');
  return equals == nullptr ? std::string(word) : std::string(word, equals);
}

} // namespace

ProgramOption textOption(const char *name, std::string &into, const char *refusal) {
  return {name, true, [&into, refusal](const char *value, std::string &error) {
            if (value == nullptr || *value == '\0') {
              error = refusal;
              return false;
            }
            into = value;
            return true;
          }};
}

ProgramOption ddsDomainOption(uint32_t &domain, bool *given) {
  return {"domain", true, [&domain, given](const char *value, std::string &error) {
            long long parsed = 0;
            if (!parseInteger(value, 0, 232, parsed)) {
              error = "--domain needs a DDS domain from 0 to 232";
              return false;
            }
            domain = static_cast<uint32_t>(parsed);
            if (given != nullptr) {
              *given = true;
            }
            return true;
          }};
}

bool parseInteger(const char *text, long long low, long long high, long long &value) {
  if (text == nullptr || *text == '\0') {
    return false;
  }
  errno = 0;
  char *end = nullptr;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && *end == '\0' && value >= low && value <= high;
}

bool parseNumber(const char *text, double low, double high, double &value) {
  if (text == nullptr || *text == '\0') {
    return false;
  }
  errno = 0;
  char *end = nullptr;
  value = std::strtod(text, &end);
  return errno == 0 && *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

bool parseCommandLine(int argc, const char *const *argv, const CommandLineForm &form, CommonOptions &options,
                      std::string &error) {
  std::vector<option> table;
  table.push_back({"help", no_argument, nullptr, kHelp});
  table.push_back({"robots", required_argument, nullptr, kRobots});
  if (form.takesSim) {
    table.push_back({"sim", no_argument, nullptr, kSim});
  }
  if (form.takesRealtime) {
    table.push_back({"realtime", optional_argument, nullptr, kRealtime});
  }
  if (form.serves) {
    table.push_back({"bind", required_argument, nullptr, kBind});
    table.push_back({"port", required_argument, nullptr, kPort});
  }
  for (size_t i = 0; i < form.options.size(); ++i) {
    table.push_back({form.options[i].name, form.options[i].takesValue ? required_argument : no_argument,
                     nullptr, kOwn + static_cast<int>(i)});
  }
  table.push_back({nullptr, 0, nullptr, 0});

  // getopt_long never writes the words when it returns them in order; the cast is its signature's.
  char *const *words = const_cast<char *const *>(argv);
  opterr = 0; // the refusals are ours, in the programs' words
  // A full restart of getopt's state (optind 0), through a call that sees no words: a parse before
  // this one may have ended inside a word, and the first word here may be one we take ourselves.
  optind = 0;
  getopt_long(1, words, "-:h", table.data(), nullptr);
  for (;;) {
    if (optind < argc && looksNegative(argv[optind])) {
      if (!takeWord(argv[optind], form, options, error)) {
        return false;
      }
      ++optind;
      continue;
    }
    const char *current = optind < argc ? argv[optind] : "";
    int index = -1;
    const int code = getopt_long(argc, words, "-:h", table.data(), &index);
    if (code == -1) {
      // After "--" every word is an operand, also one that starts with a dash.
      for (; optind < argc; ++optind) {
        if (!takeWord(argv[optind], form, options, error)) {
          return false;
        }
      }
      break;
    }
    if (code == kWord) {
      if (!takeWord(optarg, form, options, error)) {
        return false;
      }
      continue;
    }
    if (code == '?') {
      error = "unknown option " + writtenName(current);
      return false;
    }
    // A long option must be written in full: an abbreviation would change meaning as options are
    // added.
    const int which = code == ':' ? optopt : code;
    if (index >= 0 && std::strncmp(current, "--", 2) == 0 &&
        writtenName(current + 2) != table[static_cast<size_t>(index)].name) {
      error = "unknown option " + writtenName(current);
      return false;
    }
    const char *value = code == ':' ? nullptr : optarg;
    long long number = 0;
    switch (which) {
    case kHelp:
      options.help = true;
      return true;
    case kSim:
      options.sim = true;
      break;
    case kRobots:
      if (!parseInteger(value, 1, MORVIK_MAX_ROBOTS, number)) {
        error = "--robots needs a count from 1 to " + std::to_string(MORVIK_MAX_ROBOTS);
        return false;
      }
      options.robots = static_cast<int32_t>(number);
      break;
    case kBind:
      if (value == nullptr || *value == '\0') {
        error = "--bind needs an address";
        return false;
      }
      options.bind = value;
      break;
    case kRealtime:
      if (value != nullptr) {
        if (!parseInteger(value, 1, 99, number)) {
          error = "--realtime=N needs a priority from 1 to 99";
          return false;
        }
      } else if (optind < argc && parseInteger(argv[optind], 1, 99, number)) {
        ++optind; // the priority, written apart
      } else {
        number = MORVIK_REALTIME_PRIORITY;
      }
      options.realtime = static_cast<int32_t>(number);
      break;
    case kPort:
      if (!parseInteger(value, 0, 65535, number)) {
        error = "--port needs a port number from 0 to 65535";
        return false;
      }
      options.port = static_cast<uint16_t>(number);
      break;
    default:
      if (which < kOwn || which - kOwn >= static_cast<int>(form.options.size())) {
        error = "unknown option " + writtenName(current);
        return false;
      }
      if (!form.options[static_cast<size_t>(which - kOwn)].apply(value, error)) {
        return false;
      }
      break;
    }
  }
  return true;
}

bool settleRobots(CommonOptions &options, std::string &error) {
  if (options.robots > 0 && !options.addresses.empty()) {
    error = "give either robot addresses or --robots N, not both";
    return false;
  }
  for (int32_t n = 0; n < options.robots; ++n) {
    options.addresses.push_back(kFirstRobotAddress + n);
  }
  options.robots = 0;
  return true;
}

} // namespace morvik::program
