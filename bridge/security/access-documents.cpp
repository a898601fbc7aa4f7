/*
 * Builds the governance and permissions documents as strings and reads domains and times back out
 * of such text. Writing runs from a Grant through permissionsXml, which picks topic lists by role
 * and formats the validity with isoTime. Reading runs through element, a literal tag search that
 * domainsIn nests to find blocks and then the entries inside them. Names go into the XML as they
 * are, which is why enrollEnclave runs validEnclaveName before it fills a Grant. No state is
 * shared between calls.
 */
#include "access-documents.h"

#include <cstdio>
#include <cstdlib>

namespace morvik::dds::security {

namespace {

// Used in the lists of all three roles, so a change here alters what newly written permissions
// grant; documents signed earlier keep the old topic.
const char *const kEstopTopic = "rt/morvik/estop";
const char *const kBaseStationTopic = "rt/morvik/base_station";

std::string topics(const std::vector<std::string> &names) {
  std::string out = "          <topics>\n";
  for (const auto &name : names) {
    out += "            <topic>" + name + "</topic>\n";
  }
  return out + "          </topics>\n";
}

} // namespace

// The match is exact and case-sensitive: "Bridge" gives nullopt. The three spellings must stay the
// same as in roleName for a role to survive the trip to text and back.
std::optional<Role> roleFromName(const std::string &name) {
  if (name == "bridge") {
    return Role::Bridge;
  }
  if (name == "commander") {
    return Role::Commander;
  }
  if (name == "observer") {
    return Role::Observer;
  }
  return std::nullopt;
}

const char *roleName(Role role) {
  switch (role) {
  case Role::Bridge:
    return "bridge";
  case Role::Commander:
    return "commander";
  case Role::Observer:
    return "observer";
  }
  // Reached only by a value outside the three enumerators. With no default label, compilers can
  // warn when a new role lacks a case.
  return "?";
}

// One topic rule with the expression * covers every topic. Whole RTPS messages are left unwrapped
// (NONE), since metadata and data are encrypted per topic. The domain is written as one id, the
// form enrollEnclave insists on when it reads the document back.
std::string governanceXml(uint32_t domain) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<dds>\n"
         "  <domain_access_rules>\n"
         "    <domain_rule>\n"
         "      <domains><id>" + std::to_string(domain) + "</id></domains>\n"
         "      <allow_unauthenticated_participants>false</allow_unauthenticated_participants>\n"
         "      <enable_join_access_control>true</enable_join_access_control>\n"
         "      <discovery_protection_kind>ENCRYPT</discovery_protection_kind>\n"
         "      <liveliness_protection_kind>ENCRYPT</liveliness_protection_kind>\n"
         "      <rtps_protection_kind>NONE</rtps_protection_kind>\n"
         "      <topic_access_rules>\n"
         "        <topic_rule>\n"
         "          <topic_expression>*</topic_expression>\n"
         "          <enable_discovery_protection>true</enable_discovery_protection>\n"
         "          <enable_liveliness_protection>true</enable_liveliness_protection>\n"
         "          <enable_read_access_control>true</enable_read_access_control>\n"
         "          <enable_write_access_control>true</enable_write_access_control>\n"
         "          <metadata_protection_kind>ENCRYPT</metadata_protection_kind>\n"
         "          <data_protection_kind>ENCRYPT</data_protection_kind>\n"
         "        </topic_rule>\n"
         "      </topic_access_rules>\n"
         "    </domain_rule>\n"
         "  </domain_access_rules>\n"
         "</dds>\n";
}

std::string subjectName(const std::string &name) {
  return "CN=" + name;
}

bool validEnclaveName(const std::string &name) {
  // The empty test must come before name[0] is read. 64 is also the X.509 limit for a common name,
  // and refusing a leading dot rules out "." and ".." as folder names.
  if (name.empty() || name.size() > 64 || name[0] == '.') {
    return false;
  }
  // Explicit ranges keep the answer independent of the locale. Slashes, spaces and XML markup
  // characters all fail, so an accepted name works both as one path component and as element text.
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) {
      return false;
    }
  }
  return true;
}

// Writes one grant with one allow rule and DENY for the rest. A commander with robots {3, 7} may
// publish cmd_vel and command under rt/robot_3 and rt/robot_7 plus the stop topic, while still
// reading state and odom of every robot.
std::string permissionsXml(const Grant &grant) {
  std::vector<std::string> publish, subscribe;
  switch (grant.role) {
  case Role::Bridge:
    publish = {"rt/robot_*/state", "rt/robot_*/odom", kBaseStationTopic, kEstopTopic};
    subscribe = {"rt/robot_*/cmd_vel", "rt/robot_*/command", kEstopTopic};
    break;
  case Role::Commander:
    // An empty list widens the grant to the wildcard, so a caller that means "no robots" must not
    // express it this way.
    if (grant.robots.empty()) {
      publish = {"rt/robot_*/cmd_vel", "rt/robot_*/command"};
    } else {
      for (int32_t robot : grant.robots) {
        publish.push_back("rt/robot_" + std::to_string(robot) + "/cmd_vel");
        publish.push_back("rt/robot_" + std::to_string(robot) + "/command");
      }
    }
    // Added after both branches, so a commander limited to certain robots can still publish the
    // stop topic.
    publish.push_back(kEstopTopic);
    subscribe = {"rt/robot_*/state", "rt/robot_*/odom", kBaseStationTopic, kEstopTopic};
    break;
  case Role::Observer:
    subscribe = {"rt/robot_*/state", "rt/robot_*/odom", kBaseStationTopic, kEstopTopic};
    break;
  }
  std::string rule = "      <allow_rule>\n        <domains><id>" + std::to_string(grant.domain) + "</id></domains>\n";
  // An observer has nothing to publish; without this section the DENY default refuses its writes.
  if (!publish.empty()) {
    rule += "        <publish>\n" + topics(publish) + "        </publish>\n";
  }
  rule += "        <subscribe>\n" + topics(subscribe) + "        </subscribe>\n      </allow_rule>\n";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<dds>\n"
         "  <permissions>\n"
         "    <grant name=\"" + grant.name + "\">\n"
         "      <subject_name>" + subjectName(grant.name) + "</subject_name>\n"
         "      <validity>\n"
         "        <not_before>" + isoTime(grant.notBefore) + "</not_before>\n"
         "        <not_after>" + isoTime(grant.notAfter) + "</not_after>\n"
         "      </validity>\n" +
         rule +
         "      <default>DENY</default>\n"
         "    </grant>\n"
         "  </permissions>\n"
         "</dds>\n";
}

namespace {

// The text between <tag> and </tag> from `from` on; npos when there is none.
size_t element(const std::string &text, const std::string &tag, size_t from, std::string &inner) {
  // Tags are matched literally with their closing bracket, so a search for id does not stop at
  // id_range, and a tag with attributes is not found. The position returned lies just past the
  // closing tag and serves as the next search start; inner is untouched when nothing is found.
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  const size_t start = text.find(open, from);
  if (start == std::string::npos) {
    return std::string::npos;
  }
  const size_t end = text.find(close, start + open.size());
  if (end == std::string::npos) {
    return std::string::npos;
  }
  inner = text.substr(start + open.size(), end - start - open.size());
  return end + close.size();
}

bool parseDomain(const std::string &text, uint32_t &value) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  const size_t last = text.find_last_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return false;
  }
  const std::string digits = text.substr(first, last - first + 1);
  // Nine digits at most keeps the value within 999999999, which fits uint32_t without an overflow
  // check. " 42\n" gives 42, while "-1" and "4x" are refused and leave value as it was.
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  value = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 10));
  return true;
}

} // namespace

std::vector<DomainRange> domainsIn(const std::string &document) {
  std::vector<DomainRange> out;
  std::string domains;
  for (size_t at = element(document, "domains", 0, domains); at != std::string::npos;
       at = element(document, "domains", at, domains)) {
    std::string inner;
    for (size_t i = element(domains, "id", 0, inner); i != std::string::npos; i = element(domains, "id", i, inner)) {
      uint32_t id = 0;
      // An unreadable id is skipped rather than failing the document, so it simply covers nothing.
      if (parseDomain(inner, id)) {
        out.push_back({id, id});
      }
    }
    for (size_t i = element(domains, "id_range", 0, inner); i != std::string::npos;
         i = element(domains, "id_range", i, inner)) {
      std::string low, high;
      // A missing bound keeps its default: a range with only min 5 covers 5 to 4294967295. A bound
      // that is present but unreadable drops the whole range, so a typing error cannot widen it.
      DomainRange range{0, 0xffffffffu};
      if (element(inner, "min", 0, low) != std::string::npos && !parseDomain(low, range.min)) {
        continue;
      }
      if (element(inner, "max", 0, high) != std::string::npos && !parseDomain(high, range.max)) {
        continue;
      }
      out.push_back(range);
    }
  }
  return out;
}

// Both ends are inclusive, and an empty list covers no domain.
bool covers(const std::vector<DomainRange> &ranges, uint32_t domain) {
  for (const auto &r : ranges) {
    if (domain >= r.min && domain <= r.max) {
      return true;
    }
  }
  return false;
}

// gmtime_r fills the caller's own struct, which keeps concurrent calls apart. Time 0 gives
// "1970-01-01T00:00:00", with no zone suffix.
std::string isoTime(std::time_t time) {
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

std::time_t parseIsoTime(const std::string &text) {
  std::tm parts{};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // All six fields must be read; leading white space is skipped and text after the seconds is
  // ignored.
  if (std::sscanf(text.c_str(), " %4d-%2d-%2dT%2d:%2d:%2d", &year, &month, &day, &hour, &minute, &second) != 6) {
    return -1;
  }
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // timegm reads the fields as UTC; mktime would shift them by the machine's local zone.
  return timegm(&parts);
}

} // namespace morvik::dds::security
