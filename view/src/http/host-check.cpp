#include "host-check.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace morvik::view::http {

namespace {

// An address's bytes and family, or family 0 when the text is no numeric address.
struct Address {
  int family = 0;
  unsigned char bytes[16] = {};
};

// Comparing parsed bytes makes different spellings equal, such as "::1" and "0:0:0:0:0:0:0:1".
Address numeric(const std::string &text) {
  Address a;
  if (inet_pton(AF_INET, text.c_str(), a.bytes) == 1) {
    a.family = AF_INET;
  } else if (inet_pton(AF_INET6, text.c_str(), a.bytes) == 1) {
    a.family = AF_INET6;
  }
  return a;
}

// The family test comes first so that two texts that are no addresses, both all zeros, do not
// count as equal.
bool sameAddress(const Address &x, const Address &y) {
  return x.family != 0 && x.family == y.family &&
         std::memcmp(x.bytes, y.bytes, x.family == AF_INET ? 4 : 16) == 0;
}

bool isWildcard(const Address &a) {
  static const unsigned char zeros[16] = {};
  return a.family != 0 && std::memcmp(a.bytes, zeros, a.family == AF_INET ? 4 : 16) == 0;
}

// "Robot.Lab." becomes "robot.lab": one trailing dot, the mark of a fully qualified name, is
// dropped.
std::string canonicalName(std::string_view name) {
  std::string out(name);
  if (!out.empty() && out.back() == '.') {
    out.pop_back();
  }
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The host part of a Host field: "[::1]:8080" -> "::1", "name:8080" -> "name"; false when malformed.
bool hostPart(std::string_view field, std::string &host, bool &bracketed) {
  // Only what a name, an address and a port are made of: a NUL or other byte would end the text
  // where inet_pton reads it and let the rest pass unseen.
  if (!std::all_of(field.begin(), field.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == ':' || c == '[' || c == ']';
      })) {
    return false;
  }
  bracketed = !field.empty() && field.front() == '[';
  std::string_view rest;
  if (bracketed) {
    const size_t close = field.find(']');
    if (close == std::string_view::npos) {
      return false;
    }
    host = field.substr(1, close - 1);
    rest = field.substr(close + 1);
  } else {
    const size_t colon = field.find(':');
    host = field.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : field.substr(colon);
  }
  if (!rest.empty()) {
    if (rest.front() != ':' || rest.size() > 6 ||
        !std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
  }
  return !host.empty();
}

} // namespace

bool isAllowableHostName(std::string_view name) {
  if (name.empty() || name.size() > 253) {
    return false;
  }
  if (numeric(std::string(name)).family != 0) {
    return true;
  }
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
  });
}

bool hostAllowed(std::string_view hostField, const std::string &boundAddress, const std::vector<std::string> &names) {
  std::string host;
  bool bracketed = false;
  if (!hostPart(hostField, host, bracketed)) {
    return false;
  }
  const Address asked = numeric(host);
  if (bracketed != (asked.family == AF_INET6)) {
    return false; // an IPv6 address must be in brackets, and only it
  }
  const Address bound = numeric(boundAddress);
  if (asked.family != 0) {
    // Bound to all interfaces, the view accepts any numeric address here, while names still have
    // to pass the checks below.
    if (sameAddress(asked, bound) || isWildcard(bound)) {
      return true;
    }
  }
  const std::string name = canonicalName(host);
  if (name == "localhost") {
    return true;
  }
  for (const std::string &allowed : names) {
    const Address allowedAddress = numeric(allowed);
    // An allowed entry that is an address is compared as one, so its spelling does not matter;
    // `asked` with family 0 cannot match it.
    if (allowedAddress.family != 0 ? sameAddress(asked, allowedAddress) : canonicalName(allowed) == name) {
      return true;
    }
  }
  return false;
}

} // namespace morvik::view::http
