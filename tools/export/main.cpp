// morvik-export: what a recording holds, and the recording as CSV.
//   morvik-export FILE              a summary of the recording
//   morvik-export FILE --csv OUT    the same, and the CSV in OUT ("-": standard output)
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "csv-export.h"
#include "recording-reader.h"

namespace {

int usage(const char *program) {
  std::fprintf(stderr, "usage: %s FILE [--csv OUT]\n", program);
  return 2;
}

// Whether two paths name one file (opening the CSV for writing would empty the recording).
bool sameFile(const std::string &a, const std::string &b) {
  struct stat sa {};
  struct stat sb {};
  // Where the system has no inode numbers (Windows gives 0) nothing can be told, so nothing is refused.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_ino != 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

int main(int argc, char **argv) {
  std::string input, output;
  bool haveOutput = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--csv") == 0) {
      if (i + 1 >= argc || haveOutput) {
        return usage(argv[0]);
      }
      output = argv[++i];
      haveOutput = true;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return usage(argv[0]);
    } else if (input.empty()) {
      input = argv[i];
    } else {
      return usage(argv[0]);
    }
  }
  if (input.empty()) {
    return usage(argv[0]);
  }

  morvik::recording::Reader reader;
  std::string error;
  if (!reader.open(input, error)) {
    std::fprintf(stderr, "morvik-export: %s\n", error.c_str());
    return 1;
  }
  std::FILE *csv = nullptr;
  const bool toStdout = haveOutput && output == "-";
  if (haveOutput && !toStdout && sameFile(input, output)) {
    std::fprintf(stderr, "morvik-export: %s: is the recording being read; choose another CSV path\n",
                 output.c_str());
    return 1;
  }
  if (haveOutput) {
    csv = toStdout ? stdout : std::fopen(output.c_str(), "w");
    if (csv == nullptr) {
      std::fprintf(stderr, "morvik-export: %s: %s\n", output.c_str(), std::strerror(errno));
      return 1;
    }
  }
  const auto summary = morvik::recording::exportRecording(reader, csv);
  const bool closedOk = csv == nullptr || toStdout || std::fclose(csv) == 0;
  morvik::recording::printSummary(toStdout ? stderr : stdout, input, reader, summary);
  if (summary.writeFailed || !closedOk) {
    std::fprintf(stderr, "morvik-export: %s: write failed\n", output.c_str());
    return 1;
  }
  return 0;
}
