// The address of a program that serves the live view, as the user gives it to morvik-top:
// "http://host:port/" (what morvik-view prints), "host:port", "[::1]:8080", with or without a
// path. Its event stream is "events" under that path; a pasted ".../events" or ".../api/robots"
// means the same view.
#pragma once

#include <string>
#include <string_view>

namespace morvik::top {

struct ViewUrl {
  std::string host; // without brackets, also for IPv6
  int port = 80;
  std::string eventsPath; // "/events", or under the view's path prefix
  std::string shown;      // "http://host:port/...": for the header line
};

// False, with the reason in `error`, for text that is no http address.
bool parseViewUrl(std::string_view text, ViewUrl &out, std::string &error);

} // namespace morvik::top
