// The start prompt: which lines are robot addresses, and how the prompt asks again.
#include "address-prompt.h"
#include "console-state-reset.h"
#include "console-state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>

namespace {

// One line of input and the expected result; std::nullopt means the line must be refused.
struct ParseCase {
  const char *name;
  const char *line;
  std::optional<std::int32_t> address;
};

// GoogleTest finds this by its name and shows the case's name in messages instead of the raw bytes
// of the struct.
void PrintTo(const ParseCase &c, std::ostream *out) {
  *out << c.name;
}

class ParseAddress : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseAddress, AcceptsOnlyZeroTo65535) {
  EXPECT_EQ(parseRobotAddress(GetParam().line), GetParam().address);
}

// The numbers sit at the edges. 68536 is 65536 + 3000, so cutting it to 16 bits would wrongly
// yield 3000, and 2147483648 is one more than a 32-bit signed integer holds.
const ParseCase parseCases[] = {
    {"Zero", "0", 0},
    {"Typical", "3000", 3000},
    {"Largest", "65535", 65535},
    {"LeadingZeros", "003000", 3000},
    {"BlanksAround", "  3000\t ", 3000},
    {"CarriageReturnOfAWindowsLine", "3000\r", 3000},
    {"JustAboveSixteenBits", "65536", std::nullopt},
    {"AliasOfAnotherAddress", "68536", std::nullopt},
    {"Overflows32Bits", "2147483648", std::nullopt},
    {"ManyDigits", "99999999999999999999999999", std::nullopt},
    {"Negative", "-1", std::nullopt},
    {"Plus", "+3000", std::nullopt},
    {"Letters", "abc", std::nullopt},
    {"NumberThenLetters", "3000abc", std::nullopt},
    {"TwoNumbers", "30 00", std::nullopt},
    {"Hex", "0x10", std::nullopt},
    {"Empty", "", std::nullopt},
    {"OnlyBlanks", "   ", std::nullopt},
};

// The names become part of the test names, so each must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Console, ParseAddress, ::testing::ValuesIn(parseCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Runs the prompt on `input` through a pipe, as a user's typing or a shell pipe gives it.
class AddressPrompt : public ::testing::Test {
protected:
  void SetUp() override {
    resetConsoleState();
    // No valid address, unlike the 0 that the reset leaves, so a test can tell an untouched
    // robAddress from a written one.
    robAddress = -7;
  }
  void TearDown() override {
    // Both files stay null if a test never calls run. Closing in_ also closes the pipe's read end,
    // so inFd_ must not be closed separately.
    if (in_ != nullptr) {
      std::fclose(in_);
    }
    if (out_ != nullptr) {
      std::fclose(out_);
    }
  }

  // Call it once per test: a second call would overwrite in_ and out_ without closing them.
  bool run(const std::string &input) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // Nothing reads yet, so the whole input has to fit into the pipe's buffer, or this write would
    // block.
    EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    // Gives the reader its end of input; with the write end open, a read after the last byte would
    // wait forever.
    close(fds[1]);
    inFd_ = fds[0];
    in_ = fdopen(fds[0], "r");
    out_ = std::tmpfile();
    return readRobotAddress(in_, out_);
  }

  std::string shown() const {
    std::fflush(out_);
    std::rewind(out_);
    std::string text;
    for (int c = std::getc(out_); c != EOF; c = std::getc(out_)) {
      text += static_cast<char>(c);
    }
    return text;
  }

  // What is still unread in the pipe, read past the prompt's file.
  std::string leftInPipe() const {
    // Reads the descriptor and not in_, so bytes that the prompt had drawn into the file's buffer
    // would be missing here and the test would notice.
    std::string rest;
    char buffer[64];
    for (ssize_t got; (got = read(inFd_, buffer, sizeof buffer)) > 0;) {
      rest.append(buffer, static_cast<std::size_t>(got));
    }
    return rest;
  }

  std::FILE *in_ = nullptr;
  std::FILE *out_ = nullptr;
  int inFd_ = -1;
};

const std::string prompt = "\r\nInsert the robot address: ";
const std::string accepted = "The robot address is a whole number from 0 to 65535.\r\n";

TEST_F(AddressPrompt, AValidLineIsTakenAtOnce) {
  EXPECT_TRUE(run("3000\n"));
  EXPECT_EQ(robAddress, 3000);
  EXPECT_EQ(shown(), prompt);
}

TEST_F(AddressPrompt, AsksAgainUntilALineIsAnAddress) {
  // Four lines are refused, the empty one included, and each costs a prompt and an explanation.
  // The fifth prompt takes 42.
  EXPECT_TRUE(run("abc\n\n65536\n2147483648\n42\n"));
  EXPECT_EQ(robAddress, 42);
  EXPECT_EQ(shown(), prompt + accepted + prompt + accepted + prompt + accepted + prompt + accepted + prompt);
}

TEST_F(AddressPrompt, LastLineWithoutNewlineCounts) {
  EXPECT_TRUE(run("65535"));
  EXPECT_EQ(robAddress, 65535);
}

// The keys after the address belong to the key handling, which reads the same input itself.
TEST_F(AddressPrompt, ReadsNothingPastTheAddressLine) {
  EXPECT_TRUE(run("3000\nq+\n"));
  EXPECT_EQ(leftInPipe(), "q+\n");
}

struct EndCase {
  const char *name;
  const char *input;
  // How often the prompt appears before the input ends.
  int prompts;
};

void PrintTo(const EndCase &c, std::ostream *out) {
  *out << c.name;
}

// AddressPrompt is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class AddressPromptEnd : public AddressPrompt, public ::testing::WithParamInterface<EndCase> {};

TEST_P(AddressPromptEnd, EndOfInputGivesNoAddress) {
  EXPECT_FALSE(run(GetParam().input));
  EXPECT_EQ(robAddress, -7);
  std::string expected;
  for (int i = 0; i < GetParam().prompts; ++i) {
    expected += prompt;
    // The explanation stands only between two prompts. Two prompts give prompt, explanation,
    // prompt, and then the line break that the end of input adds.
    if (i + 1 < GetParam().prompts) {
      expected += accepted;
    }
  }
  EXPECT_EQ(shown(), expected + "\r\n");
}

const EndCase endCases[] = {
    {"NothingAtAll", "", 1},
    {"AfterARefusedLine", "abc\n", 2},
    {"AfterARefusedLastLine", "70000", 2},
};

INSTANTIATE_TEST_SUITE_P(Console, AddressPromptEnd, ::testing::ValuesIn(endCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
