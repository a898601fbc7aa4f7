// The start prompt: one robot address, typed as a line of text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

// The radio carries 16 bits of address, so larger numbers would silently reach another robot.
constexpr std::int32_t maxRobotAddress = 65535;

// The address a line stands for: decimal digits 0..65535, blanks around them allowed; nothing else.
std::optional<std::int32_t> parseRobotAddress(std::string_view line);

// Asks on `out` until `in` gives an address and stores it in robAddress; after a line that is not
// one, says what is accepted and asks again. Reads no further than the end of the accepted line,
// so the keys after it are left for the key handling. false at the end of input.
bool readRobotAddress(std::FILE *in, std::FILE *out);
