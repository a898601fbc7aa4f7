// The command line every program of the tree shares: robots as ADDRESS... or --robots N, --sim,
// --realtime [N], --help, and for the programs that serve, --bind and --port; each program adds
// its own options.
// One getopt_long parser, so the programs agree on the words, the limits (from morvik-link.h) and
// the messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace morvik::program {

// The first address of --robots N: N consecutive robots from here.
inline constexpr int32_t kFirstRobotAddress = 3000;
// The radio carries 16-bit addresses.
inline constexpr long long kMaxRobotAddress = 65535;

// One option of a program's own. `apply` gets the value (nullptr when a value is needed but the
// option ends the command line; always nullptr for an option without one) and returns false with
// the reason in `error` to refuse the command line.
struct ProgramOption {
  const char *name; // without the leading dashes: "rate" for --rate
  bool takesValue;
  std::function<bool(const char *value, std::string &error)> apply;
};

// What a program's command line is made of.
struct CommandLineForm {
  bool serves = false;       // takes --bind ADDR and --port N (programs with an HTTP server)
  bool takesWords = false;   // keeps words that are not numbers in CommonOptions::words (a URL);
                             // otherwise such a word is refused as "not a robot address"
  bool takesSim = true;      // takes --sim
  bool takesRealtime = true; // takes --realtime [N] (programs that run a communication thread)
  std::vector<ProgramOption> options;
};

struct CommonOptions {
  bool help = false; // -h or --help: the rest of the command line is not looked at
  bool sim = false;  // --sim
  std::string bind = "127.0.0.1";
  uint16_t port = 8080;           // 0: any free port
  std::vector<int32_t> addresses; // ADDRESS..., in order, each once
  int32_t robots = 0;             // --robots N; 0 when not given (see settleRobots())
  // --realtime [N]: the communication thread's real-time priority, 1 to 99; a whole number in that
  // range right after it (or --realtime=N) is N, otherwise it is MORVIK_REALTIME_PRIORITY and the
  // next word is read as usual. -1 when not given.
  int32_t realtime = -1;
  std::vector<std::string> words; // with CommandLineForm::takesWords, in order
};

// Parses argv[1..argc-1] into `options` and through the form's own options. Options and operands
// may come in any order; --name=value is taken as well as --name value; a word that starts with
// a dash and a digit is an operand (so that -5 is refused as an address, not as an option), and
// so is every word after "--".
// Returns false with the reason in `error` (without the program's name; the caller prints it and
// the usage). Uses getopt_long, whose state is global: call it from one thread at a time.
bool parseCommandLine(int argc, const char *const *argv, const CommandLineForm &form, CommonOptions &options,
                      std::string &error);

// After parseCommandLine(): turns --robots N into N consecutive addresses from
// kFirstRobotAddress. False with the reason when both addresses and --robots were given.
bool settleRobots(CommonOptions &options, std::string &error);

// An option whose value may be any word but an empty one, stored in `into`; `refusal` is the reason
// given for an empty or missing value. `into` and `refusal` must outlive the parse.
ProgramOption textOption(const char *name, std::string &into, const char *refusal);

// --domain N: the DDS domain, 0 to 232, as every program on DDS takes it; `given`, when not null,
// becomes true once the option is taken. `domain` and `given` must outlive the parse.
ProgramOption ddsDomainOption(uint32_t &domain, bool *given = nullptr);

// Parses a whole decimal number from `low` to `high`; false for anything else (also nullptr).
bool parseInteger(const char *text, long long low, long long high, long long &value);
// Parses a finite decimal number from `low` to `high`; false for anything else (also nullptr).
bool parseNumber(const char *text, double low, double high, double &value);

} // namespace morvik::program
