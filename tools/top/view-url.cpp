/*
 * Turns what the user typed for a view into a host, a port, the path of its event stream and an
 * address to display. parseViewUrl() strips the scheme, splits the rest at the first '/', takes
 * host and port from the left part and a path prefix from the right. It fills a local ViewUrl and
 * moves it out only on success, so a refused text leaves `out` as it was.
 */
#include "view-url.h"

#include <cctype>

namespace morvik::top {

namespace {

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool lowerStartsWith(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) {
    return false;
  }
  for (size_t i = 0; i < start.size(); ++i) {
    // The cast matters: std::tolower() is undefined for a negative char, which a non-ASCII byte
    // can be.
    if (std::tolower(static_cast<unsigned char>(text[i])) != start[i]) {
      return false;
    }
  }
  return true;
}

// Five digits at most keep the value at 99999 or below, so it cannot overflow before the range
// check. `port` changes only on success.
bool parsePort(std::string_view text, int &port) {
  if (text.empty() || text.size() > 5) {
    return false;
  }
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) {
    return false;
  }
  port = value;
  return true;
}

bool validHostName(std::string_view host) {
  for (char c : host) {
    const auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '-' || c == '.' || c == '_')) {
      return false;
    }
  }
  return !host.empty();
}

} // namespace

bool parseViewUrl(std::string_view text, ViewUrl &out, std::string &error) {
  std::string_view rest = text;
  if (lowerStartsWith(rest, "https://")) {
    error = "https is not served by the view; give its http:// address";
    return false;
  }
  if (lowerStartsWith(rest, "http://")) {
    rest.remove_prefix(7);
  } else if (rest.find("://") != std::string_view::npos) {
    error = "not an http address: " + std::string(text);
    return false;
  }
  // The path, without a query or fragment.
  const size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  path = path.substr(0, path.find_first_of("?#"));

  ViewUrl url;
  std::string_view portText;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      error = "no closing ] in " + std::string(text);
      return false;
    }
    url.host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') {
        error = "not an address: " + std::string(text);
        return false;
      }
      portText = after.substr(1);
      if (portText.empty()) {
        error = "no port after the ':' in " + std::string(text);
        return false;
      }
    }
    if (url.host.empty() || url.host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) {
      error = "not an IPv6 address: " + std::string(text);
      return false;
    }
  } else {
    // An IPv6 address needs its brackets: "::1" splits at the last ':' into host ":" and port "1",
    // and the host check refuses it.
    const size_t colon = authority.rfind(':');
    url.host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      portText = authority.substr(colon + 1);
      if (portText.empty()) {
        error = "no port after the ':' in " + std::string(text);
        return false;
      }
    }
    if (!validHostName(url.host)) {
      error = url.host.empty() ? "no host in " + std::string(text) : "not a host name: " + url.host;
      return false;
    }
  }
  // Empty here means that no ':' was given, since a bare ':' was refused above; the default port
  // 80 then stays.
  if (!portText.empty() && !parsePort(portText, url.port)) {
    error = "not a port from 1 to 65535: " + std::string(portText);
    return false;
  }

  // The view's own path prefix: what is left once a pasted page or API path is taken off.
  std::string prefix(path);
  // At most one ending comes off: "/lab/api/robots" becomes "/lab", then "/lab/" below, which puts
  // the stream at "/lab/events".
  for (std::string_view page : {"/events", "/api/robots", "/index.html"}) {
    if (endsWith(prefix, page)) {
      prefix.resize(prefix.size() - page.size());
      break;
    }
  }
  if (prefix.empty() || prefix.back() != '/') {
    prefix += '/';
  }
  url.eventsPath = prefix + "events";
  // Only the bracketed form can leave a ':' in the host, so this restores the brackets for IPv6.
  const std::string hostShown = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  url.shown = "http://" + hostShown + ":" + std::to_string(url.port) + prefix;
  out = std::move(url);
  return true;
}

} // namespace morvik::top
