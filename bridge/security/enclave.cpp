/*
 * Checks an enclave folder step by step and names its files in a participant's QoS. checkEnclave
 * goes from file presence to the certificates and key, then to the two signed documents, and
 * returns the first problem as text. Later steps lean on earlier ones: the permissions CA
 * certificate loaded midway verifies both documents, and their domains and dates are read only
 * from verified content. addSecurity repeats none of this, so it belongs after a successful check.
 */
#include "enclave.h"

#include <limits.h>
#include <sys/stat.h>

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "access-documents.h"
#include "openssl-handles.h"

namespace morvik::dds::security {

namespace {

// The bytes belong to the memory BIO, so they are copied into the string before the handle frees
// it on return.
std::string timeText(const ASN1_TIME *time) {
  Bio out(BIO_new(BIO_s_mem()));
  ASN1_TIME_print(out.get(), time);
  char *bytes = nullptr;
  const long length = BIO_get_mem_data(out.get(), &bytes);
  return std::string(bytes, static_cast<size_t>(length));
}

// "" when the certificate is in date now.
std::string dateProblem(X509 *cert) {
  // The comparison is positive when the certificate's time lies ahead of now and negative when it
  // has passed.
  if (X509_cmp_current_time(X509_get0_notBefore(cert)) > 0) {
    return "not valid before " + timeText(X509_get0_notBefore(cert));
  }
  if (X509_cmp_current_time(X509_get0_notAfter(cert)) < 0) {
    return "expired on " + timeText(X509_get0_notAfter(cert));
  }
  return {};
}

// Ranges {0,0} and {5,9} give "0, 5-9"; an empty list gives "none", so the error messages stay
// readable.
std::string domainList(const std::vector<DomainRange> &ranges) {
  std::string out;
  for (const auto &r : ranges) {
    out += (out.empty() ? "" : ", ") + std::to_string(r.min) + (r.max != r.min ? "-" + std::to_string(r.max) : "");
  }
  return out.empty() ? "none" : out;
}

// Between <tag> and </tag>, or "".
std::string firstElement(const std::string &text, const std::string &tag) {
  const size_t start = text.find("<" + tag + ">");
  const size_t end = text.find("</" + tag + ">");
  // The end < start test keeps the unsigned length below from wrapping when a closing tag comes
  // first.
  if (start == std::string::npos || end == std::string::npos || end < start) {
    return {};
  }
  // The 2 stands for the angle brackets of the opening tag: for not_after, nine letters, the text
  // begins 11 characters after start.
  return text.substr(start + tag.size() + 2, end - start - tag.size() - 2);
}

// Resolving the path now keeps the URI valid if the process later changes its working directory.
// When realpath fails the path is used as given.
std::string fileUri(const std::string &path) {
  char absolute[PATH_MAX];
  if (realpath(path.c_str(), absolute) == nullptr) {
    return "file:" + path;
  }
  return std::string("file:") + absolute;
}

} // namespace

std::string checkEnclave(const std::string &dir, uint32_t domain) {
  struct stat info {};
  if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return dir + ": no such enclave folder (morvik-dds keystore enroll makes one)";
  }
  // Presence is tested for all six files before any is parsed, so an incomplete folder is reported
  // as such. stat follows symbolic links, so a link to a regular file passes.
  for (const char *name : kEnclaveFiles) {
    const std::string path = dir + "/" + name;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      return path + ": missing (an enclave holds identity_ca.cert.pem cert.pem key.pem permissions_ca.cert.pem "
                    "governance.p7s permissions.p7s)";
    }
  }
  const std::string identityCaPath = dir + "/identity_ca.cert.pem", certPath = dir + "/cert.pem",
                    keyPath = dir + "/key.pem", permissionsCaPath = dir + "/permissions_ca.cert.pem",
                    governancePath = dir + "/governance.p7s", permissionsPath = dir + "/permissions.p7s";
  Cert identityCa = readCertificate(identityCaPath);
  if (!identityCa) {
    return identityCaPath + ": not a PEM certificate";
  }
  if (std::string problem = dateProblem(identityCa.get()); !problem.empty()) {
    return identityCaPath + ": " + problem;
  }
  Cert cert = readCertificate(certPath);
  if (!cert) {
    return certPath + ": not a PEM certificate";
  }
  if (std::string problem = dateProblem(cert.get()); !problem.empty()) {
    return certPath + ": " + problem;
  }
  {
    // The store holds only the identity CA and no intermediates are passed, so the chain must lead
    // straight from cert.pem to that CA. The store takes its own reference, leaving identityCa
    // owned here; the inner scope frees the context before the store it uses.
    Store store(X509_STORE_new());
    X509_STORE_add_cert(store.get(), identityCa.get());
    StoreContext context(X509_STORE_CTX_new());
    X509_STORE_CTX_init(context.get(), store.get(), cert.get(), nullptr);
    if (X509_verify_cert(context.get()) != 1) {
      const int code = X509_STORE_CTX_get_error(context.get());
      // The reason was already taken from the context, so the queue can be emptied; otherwise this
      // failure would linger for the thread's next OpenSSL error report.
      ERR_clear_error();
      return certPath + ": not issued by identity_ca.cert.pem (" + X509_verify_cert_error_string(code) + ")";
    }
  }
  Key key = readPrivateKey(keyPath);
  if (!key) {
    return keyPath + ": not a PEM private key (or one with a passphrase)";
  }
  // Compares the public half of the key with the one in the certificate; a mismatch would leave
  // the participant unable to prove its identity.
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    ERR_clear_error();
    return keyPath + ": does not belong to cert.pem";
  }
  Cert permissionsCa = readCertificate(permissionsCaPath);
  if (!permissionsCa) {
    return permissionsCaPath + ": not a PEM certificate";
  }
  if (std::string problem = dateProblem(permissionsCa.get()); !problem.empty()) {
    return permissionsCaPath + ": " + problem;
  }
  std::string text, governance, permissions, why;
  // Domains are later read from the content verifiedContent hands back, not from the raw file
  // text. The same permissions CA must have signed both documents, as createKeystore and
  // enrollEnclave do.
  if (!readFile(governancePath, text) || !verifiedContent(text, permissionsCa.get(), governance, why)) {
    return governancePath + ": " + why;
  }
  const auto governed = domainsIn(governance);
  // A governance for domain 0 checked against 5 yields "governs DDS domain 0, not 5".
  if (!covers(governed, domain)) {
    return governancePath + ": governs DDS domain " + domainList(governed) + ", not " + std::to_string(domain);
  }
  if (!readFile(permissionsPath, text) || !verifiedContent(text, permissionsCa.get(), permissions, why)) {
    return permissionsPath + ": " + why;
  }
  const auto granted = domainsIn(permissions);
  if (!covers(granted, domain)) {
    return permissionsPath + ": grants DDS domain " + domainList(granted) + ", not " + std::to_string(domain);
  }
  const std::time_t now = std::time(nullptr);
  // permissionsXml writes a single grant, so the first element of each name is the one that
  // counts.
  const std::string notBefore = firstElement(permissions, "not_before"), notAfter = firstElement(permissions, "not_after");
  if (parseIsoTime(notBefore) > now) {
    return permissionsPath + ": not valid before " + notBefore + " UTC";
  }
  // A missing or unreadable end parses to -1 and is reported apart from an expired one. An end
  // equal to the current second still passes.
  if (const std::time_t until = parseIsoTime(notAfter); until < 0 || until < now) {
    return permissionsPath + ": " + (until < 0 ? "names no validity end" : "expired on " + notAfter + " UTC");
  }
  // The grant must be for this certificate's holder, or the access control finds none.
  char subject[512] = {};
  X509_NAME_oneline(X509_get_subject_name(cert.get()), subject, sizeof subject - 1);
  const std::string granted_to = firstElement(permissions, "subject_name");
  // OpenSSL prints the subject as "/CN=robot1"; dropping four characters leaves "robot1", which
  // subjectName turns into "CN=robot1" for the comparison. A subject that does not start with CN
  // leaves commonName empty and is refused.
  const std::string commonName = std::string(subject).rfind("/CN=", 0) == 0 ? std::string(subject).substr(4) : "";
  if (commonName.empty() || granted_to != subjectName(commonName)) {
    return permissionsPath + ": grants '" + granted_to + "', but cert.pem is " + subject;
  }
  return {};
}

void addSecurity(dds_qos_t *qos, const std::string &dir) {
  // The library paths carry no folder, which leaves finding them to the dynamic loader. The init
  // and finalize values are the entry points looked up in each library.
  const std::pair<const char *, std::string> properties[] = {
      {"dds.sec.auth.library.path", "dds_security_auth"},
      {"dds.sec.auth.library.init", "init_authentication"},
      {"dds.sec.auth.library.finalize", "finalize_authentication"},
      {"dds.sec.auth.identity_ca", fileUri(dir + "/identity_ca.cert.pem")},
      {"dds.sec.auth.identity_certificate", fileUri(dir + "/cert.pem")},
      {"dds.sec.auth.private_key", fileUri(dir + "/key.pem")},
      {"dds.sec.access.library.path", "dds_security_ac"},
      {"dds.sec.access.library.init", "init_access_control"},
      {"dds.sec.access.library.finalize", "finalize_access_control"},
      {"dds.sec.access.permissions_ca", fileUri(dir + "/permissions_ca.cert.pem")},
      {"dds.sec.access.governance", fileUri(dir + "/governance.p7s")},
      {"dds.sec.access.permissions", fileUri(dir + "/permissions.p7s")},
      {"dds.sec.crypto.library.path", "dds_security_crypto"},
      {"dds.sec.crypto.library.init", "init_crypto"},
      {"dds.sec.crypto.library.finalize", "finalize_crypto"},
  };
  for (const auto &[name, value] : properties) {
    // The QoS keeps its own copy of each string, so the array may go out of scope afterwards.
    dds_qset_prop(qos, name, value.c_str());
  }
}

std::string chosenEnclave(const std::string &option) {
  if (!option.empty()) {
    return option;
  }
  const char *value = std::getenv("MORVIK_DDS_SECURITY");
  // The null test is needed because a std::string must not be built from a null pointer.
  return value != nullptr ? value : "";
}

} // namespace morvik::dds::security
