// The view addresses users give: what morvik-view prints, shorter forms, pasted API paths, and
// the refusals.
#include <gtest/gtest.h>

#include <string>

#include "view-url.h"

namespace morvik::top {
namespace {

// Checks parseViewUrl with two tables, one of texts it accepts and one of texts it refuses. An
// accepted text must yield the host, the port, the path of the event stream and the address in its
// full shown form. A refused text must give the exact reason and leave the host already in the
// result as it was. The name in a row becomes the end of the test's name, so it has to be unique
// within its table and made of characters that gtest allows there.
struct Accepted {
  const char *name;
  const char *text;
  const char *host;
  int port;
  const char *events;
  const char *shown;
};

class ViewUrlAccepted : public ::testing::TestWithParam<Accepted> {};

TEST_P(ViewUrlAccepted, Reads) {
  const Accepted &c = GetParam();
  ViewUrl url;
  std::string error;
  // A refused text ends the test here, with the parser's reason in the output, before the fields
  // are compared.
  ASSERT_TRUE(parseViewUrl(c.text, url, error)) << error;
  EXPECT_EQ(url.host, c.host);
  EXPECT_EQ(url.port, c.port);
  EXPECT_EQ(url.eventsPath, c.events);
  EXPECT_EQ(url.shown, c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ViewUrlAccepted,
    ::testing::Values(
        Accepted{"AsPrinted", "http://127.0.0.1:8080/", "127.0.0.1", 8080, "/events", "http://127.0.0.1:8080/"},
        Accepted{"NoSlash", "http://127.0.0.1:8080", "127.0.0.1", 8080, "/events", "http://127.0.0.1:8080/"},
        Accepted{"NoScheme", "lab-pc:8081", "lab-pc", 8081, "/events", "http://lab-pc:8081/"},
        Accepted{"UpperCaseScheme", "HTTP://host:1/", "host", 1, "/events", "http://host:1/"},
        Accepted{"DefaultPort", "http://host/", "host", 80, "/events", "http://host:80/"},
        Accepted{"Ipv6", "http://[::1]:8080/", "::1", 8080, "/events", "http://[::1]:8080/"},
        Accepted{"Ipv6NoPort", "[fe80::1]", "fe80::1", 80, "/events", "http://[fe80::1]:80/"},
        Accepted{"PastedEvents", "http://h:2/events", "h", 2, "/events", "http://h:2/"},
        Accepted{"PastedApi", "http://h:2/api/robots", "h", 2, "/events", "http://h:2/"},
        Accepted{"PathPrefix", "http://h:2/swarm-a/", "h", 2, "/swarm-a/events", "http://h:2/swarm-a/"},
        Accepted{"PathPrefixNoSlash", "http://h:2/swarm-a", "h", 2, "/swarm-a/events", "http://h:2/swarm-a/"},
        Accepted{"PrefixAndApi", "http://h:2/swarm-a/api/robots", "h", 2, "/swarm-a/events", "http://h:2/swarm-a/"},
        Accepted{"QueryDropped", "http://h:2/?x=1#top", "h", 2, "/events", "http://h:2/"},
        Accepted{"HighestPort", "h:65535", "h", 65535, "/events", "http://h:65535/"}),
    [](const ::testing::TestParamInfo<Accepted> &info) { return std::string(info.param.name); });

// The unnamed namespace keeps this type apart from the Refused of the command line tests, which
// has other fields.
struct Refused {
  const char *name;
  const char *text;
  const char *reason;
};

class ViewUrlRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(ViewUrlRefused, SaysWhy) {
  ViewUrl url;
  // A marker set beforehand: if the parser wrote the host before it had accepted the whole text,
  // the last check would see it overwritten.
  url.host = "kept";
  std::string error;
  EXPECT_FALSE(parseViewUrl(GetParam().text, url, error));
  EXPECT_EQ(error, GetParam().reason);
  EXPECT_EQ(url.host, "kept");
}

// Some reasons quote the whole text, others just the part at fault: "h:65536" is answered with
// 65536, but "h:" with the text itself, since there is no port to quote.
INSTANTIATE_TEST_SUITE_P(
    Texts, ViewUrlRefused,
    ::testing::Values(Refused{"Https", "https://h:8080/", "https is not served by the view; give its http:// address"},
                      Refused{"OtherScheme", "ftp://h/", "not an http address: ftp://h/"},
                      Refused{"NoHost", "http://:8080/", "no host in http://:8080/"},
                      Refused{"Empty", "", "no host in "},
                      Refused{"PortZero", "h:0", "not a port from 1 to 65535: 0"},
                      Refused{"PortTooHigh", "h:65536", "not a port from 1 to 65535: 65536"},
                      Refused{"PortText", "h:http", "not a port from 1 to 65535: http"},
                      Refused{"PortMissing", "h:", "no port after the ':' in h:"},
                      Refused{"HostWithSpace", "my host:80", "not a host name: my host"},
                      Refused{"UserInfo", "http://me@h:80/", "not a host name: me@h"},
                      Refused{"Ipv6Unclosed", "http://[::1:80/", "no closing ] in http://[::1:80/"},
                      Refused{"Ipv6Garbage", "http://[zz]:80/", "not an IPv6 address: http://[zz]:80/"},
                      Refused{"Ipv6TrailingText", "http://[::1]x/", "not an address: http://[::1]x/"}),
    [](const ::testing::TestParamInfo<Refused> &info) { return std::string(info.param.name); });

} // namespace
} // namespace morvik::top
