// morvik-export: what a recording holds, and the recording as CSV or MCAP.
//   morvik-export FILE                 a summary of the recording
//   morvik-export FILE --csv OUT       the same, and the CSV in OUT ("-": standard output)
//   morvik-export FILE --mcap OUT.mcap the same, and an MCAP file for the field's viewers
//     [--compression none|zstd|lz4]    how its chunks are compressed (zstd unless told)
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "csv-export.h"
#include "recording-reader.h"
#ifdef MORVIK_EXPORT_MCAP
#include "mcap-export.h"
#endif

namespace {

int usage(const char *program) {
#ifdef MORVIK_EXPORT_MCAP
  std::fprintf(stderr, "usage: %s FILE [--csv OUT] [--mcap OUT.mcap [--compression none|zstd|lz4]]\n", program);
#else
  std::fprintf(stderr, "usage: %s FILE [--csv OUT]\n", program);
#endif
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

// An output named on the command line: "-" is standard output.
struct Output {
  const char *option;
  std::string path;
  bool given = false;
  std::FILE *stream = nullptr;
  bool toStdout() const { return given && path == "-"; }
};

bool openOutput(Output &out, const std::string &input, const char *mode) {
  if (!out.given) {
    return true;
  }
  if (!out.toStdout() && sameFile(input, out.path)) {
    std::fprintf(stderr, "morvik-export: %s: is the recording being read; choose another %s path\n",
                 out.path.c_str(), out.option);
    return false;
  }
  out.stream = out.toStdout() ? stdout : std::fopen(out.path.c_str(), mode);
  if (out.stream == nullptr) {
    std::fprintf(stderr, "morvik-export: %s: %s\n", out.path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

// Closes the output; false (with one line) when it was not written whole.
bool closeOutput(Output &out, bool writeFailed) {
  if (out.stream == nullptr) {
    return true;
  }
  const bool closed = out.toStdout() ? std::fflush(out.stream) == 0 : std::fclose(out.stream) == 0;
  out.stream = nullptr;
  if (writeFailed || !closed) {
    std::fprintf(stderr, "morvik-export: %s: write failed\n", out.path.c_str());
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  std::string input;
  Output csv{"CSV", "", false, nullptr};
  Output mcap{"MCAP", "", false, nullptr};
#ifdef MORVIK_EXPORT_MCAP
  auto compression = morvik::mcap::Compression::Zstd;
  bool compressionGiven = false;
#endif
  for (int i = 1; i < argc; ++i) {
    Output *out = std::strcmp(argv[i], "--csv") == 0 ? &csv : nullptr;
#ifdef MORVIK_EXPORT_MCAP
    out = std::strcmp(argv[i], "--mcap") == 0 ? &mcap : out;
    if (std::strcmp(argv[i], "--compression") == 0) {
      const auto named = i + 1 < argc ? morvik::mcap::compressionNamed(argv[i + 1]) : std::nullopt;
      if (!named || compressionGiven) {
        return usage(argv[0]);
      }
      compression = *named;
      compressionGiven = true;
      ++i;
      continue;
    }
#endif
    if (out != nullptr) {
      if (i + 1 >= argc || out->given) {
        return usage(argv[0]);
      }
      out->path = argv[++i];
      out->given = true;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return usage(argv[0]);
    } else if (input.empty()) {
      input = argv[i];
    } else {
      return usage(argv[0]);
    }
  }
  if (input.empty() || (csv.given && mcap.given && csv.path == mcap.path)) {
    return usage(argv[0]);
  }
#ifdef MORVIK_EXPORT_MCAP
  if (compressionGiven && !mcap.given) {
    return usage(argv[0]); // a compression for no MCAP file is a mistake worth telling
  }
#endif

  morvik::recording::Reader reader;
  std::string error;
  if (!reader.open(input, error)) {
    std::fprintf(stderr, "morvik-export: %s\n", error.c_str());
    return 1;
  }
  if (!openOutput(csv, input, "w") || !openOutput(mcap, input, "wb")) {
    return 1;
  }
  const auto summary = morvik::recording::exportRecording(reader, csv.stream);
  bool ok = closeOutput(csv, summary.writeFailed);
#ifdef MORVIK_EXPORT_MCAP
  if (mcap.given) {
    // A second pass over the file: each export reads it in order, with a reader of its own.
    morvik::recording::Reader again;
    const bool reopened = again.open(input, error);
    const auto result =
        reopened ? morvik::recording::exportMcap(again, mcap.stream, compression) : morvik::recording::McapResult{0, true};
    ok = closeOutput(mcap, result.writeFailed) && ok;
    if (!reopened) {
      std::fprintf(stderr, "morvik-export: %s\n", error.c_str());
    }
  }
#endif
  const bool summaryToStderr = csv.toStdout() || mcap.toStdout();
  morvik::recording::printSummary(summaryToStderr ? stderr : stdout, input, reader, summary);
  return ok ? 0 : 1;
}
