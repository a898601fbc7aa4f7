#include "dds-config.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "enclave.h"

namespace morvik::dds {

namespace {

// Cyclone reports why it refused a participant only in its log: the messages logged while one is
// made are kept to say so. The sink is process-wide, so participants are made one at a time.
std::mutex creating;

struct LogCapture {
  std::mutex mutex; // Cyclone may log from several of its threads at once
  std::vector<std::string> errors;
  static void write(void *self, const dds_log_data_t *data) {
    if ((data->priority & (DDS_LC_ERROR | DDS_LC_FATAL)) == 0 || data->message == nullptr) {
      return;
    }
    // One line, whatever the plugin wrote (OpenSSL's reasons come a line each).
    std::string line;
    for (size_t i = 0; i < data->size; ++i) {
      const char c = data->message[i];
      if (c == '\n' || c == '\r') {
        if (!line.empty() && line.back() != ' ') {
          line += "; ";
        }
      } else {
        line += c;
      }
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == ';')) {
      line.pop_back();
    }
    if (!line.empty()) {
      auto &capture = *static_cast<LogCapture *>(self);
      std::lock_guard<std::mutex> lock(capture.mutex);
      capture.errors.push_back(line);
    }
  }
};

// The XML texts a configuration value stands for: inline XML as it is, file: URIs read.
std::vector<std::string> configurationTexts(const std::string &value) {
  std::vector<std::string> texts;
  std::string part;
  std::istringstream parts(value);
  // Inline XML may itself hold commas: only a value of file URIs is split.
  if (value.find('<') != std::string::npos) {
    texts.push_back(value);
    return texts;
  }
  while (std::getline(parts, part, ',')) {
    const size_t first = part.find_first_not_of(" \t");
    if (first == std::string::npos) {
      continue;
    }
    part = part.substr(first);
    std::string path = part.rfind("file://", 0) == 0 ? part.substr(7) : part.rfind("file:", 0) == 0 ? part.substr(5) : part;
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    texts.push_back(text.str());
  }
  return texts;
}

} // namespace

std::string userConfiguration() {
  const char *uri = std::getenv("CYCLONEDDS_URI");
  if (uri == nullptr) {
    return {};
  }
  std::string value(uri);
  if (value.find_first_not_of(" \t\r\n") == std::string::npos) {
    return {};
  }
  return value;
}

std::string partialSecurity(const std::string &configuration) {
  for (const std::string &text : configurationTexts(configuration)) {
    if (text.find("<Security") == std::string::npos) {
      continue;
    }
    std::string missing;
    for (const char *part : {"Authentication", "AccessControl", "Cryptographic"}) {
      if (text.find(std::string("<") + part) == std::string::npos) {
        missing += std::string(missing.empty() ? "" : " and ") + part;
      }
    }
    if (!missing.empty()) {
      return "the DDS configuration's Security section lacks " + missing +
             ": a participant without all three parts would match nobody";
    }
  }
  return {};
}

Participant createParticipant(uint32_t domain, const std::string &enclave) {
  Participant result;
  if (domain > 232) {
    // Cyclone maps a domain to port 7400 + 250 x domain; above 232 the ports leave the UDP range.
    result.error = "domain " + std::to_string(domain) + " is out of range (0 to 232)";
    return result;
  }
  if (!enclave.empty()) {
    if (std::string problem = security::checkEnclave(enclave, domain); !problem.empty()) {
      result.error = "security: " + problem;
      return result;
    }
  }
  const std::string user = userConfiguration();
  if (!user.empty()) {
    if (std::string problem = partialSecurity(user); !problem.empty()) {
      result.error = problem + " (CYCLONEDDS_URI)";
      return result;
    }
  }
  std::lock_guard<std::mutex> one(creating);
  LogCapture log;
  dds_set_log_sink(&LogCapture::write, &log);
  if (user.empty()) {
    const dds_entity_t created = dds_create_domain(domain, kLoopbackConfig);
    if (created < 0 && created != DDS_RETCODE_PRECONDITION_NOT_MET) {
      // PRECONDITION_NOT_MET: the domain exists already in this process (a second client).
      dds_set_log_sink(nullptr, nullptr);
      result.error = std::string("cannot create DDS domain: ") + dds_strretcode(created);
      return result;
    }
    result.configuration = "DDS configuration: built-in loopback (lo, no multicast, peer 127.0.0.1); "
                           "set CYCLONEDDS_URI for a network";
  } else {
    result.configuration = "DDS configuration: CYCLONEDDS_URI=" + user;
  }
  dds_qos_t *qos = nullptr;
  if (!enclave.empty()) {
    qos = dds_create_qos();
    security::addSecurity(qos, enclave);
    result.configuration += "; DDS Security with enclave " + enclave;
  }
  result.entity = dds_create_participant(domain, qos, nullptr);
  if (qos != nullptr) {
    dds_delete_qos(qos);
  }
  dds_set_log_sink(nullptr, nullptr);
  if (result.entity < 0) {
    result.error = std::string("cannot create DDS participant: ") + dds_strretcode(result.entity);
    if (!log.errors.empty()) {
      result.error += ": " + log.errors.back();
    }
    if (!user.empty()) {
      result.error += " (check the configuration CYCLONEDDS_URI names)";
    }
    result.entity = 0;
  }
  return result;
}

} // namespace morvik::dds
