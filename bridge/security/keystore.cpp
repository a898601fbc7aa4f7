/*
 * Creates a keystore with two self-signed authorities and a signed governance, then enrols
 * enclaves into it. createKeystore must have run on a folder before enrollEnclave, which loads the
 * authorities and governance from disk and takes the domain from there. Both prepare keys,
 * certificates and signed text in memory and write files last, so a failed key or signature leaves
 * no new file behind. Errors travel up as text, with an empty string for success.
 */
#include "keystore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "openssl-handles.h"

namespace morvik::dds::security {

namespace {

// Each name becomes both subject and issuer of its self-signed certificate, so the two authorities
// stay distinguishable.
const char *const kIdentityCaName = "morvik identity CA";
const char *const kPermissionsCaName = "morvik permissions CA";

// The one place that knows the keystore's layout. CA private keys live only under priv(), which
// createKeystore makes with mode 0700.
struct Paths {
  std::string dir;
  std::string pub() const { return dir + "/public"; }
  std::string priv() const { return dir + "/private"; }
  std::string enclaves() const { return dir + "/enclaves"; }
  std::string identityCaCert() const { return pub() + "/identity_ca.cert.pem"; }
  std::string permissionsCaCert() const { return pub() + "/permissions_ca.cert.pem"; }
  std::string identityCaKey() const { return priv() + "/identity_ca.key.pem"; }
  std::string permissionsCaKey() const { return priv() + "/permissions_ca.key.pem"; }
  std::string governanceXml() const { return enclaves() + "/governance.xml"; }
  std::string governanceP7s() const { return enclaves() + "/governance.p7s"; }
};

// True for an entry of any kind. A path that cannot be examined counts as absent, and then O_EXCL
// in writeNew still refuses to replace an existing file.
bool exists(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// An existing folder counts as success and keeps its mode. A new one has its mode narrowed by the
// umask, and mkdir makes one level only, so the parent must exist.
std::string makeDirectory(const std::string &path, mode_t mode) {
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
    return path + ": cannot create the folder: " + std::strerror(errno);
  }
  return {};
}

// Writes a new file with exactly `mode` (the umask may not widen or narrow a key's 0600).
std::string writeNew(const std::string &path, const std::string &contents, mode_t mode) {
  // O_EXCL makes the creation fail if the path is taken, so no key or certificate is ever
  // overwritten, even when another process creates it after an earlier exists() test.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    return path + ": cannot create: " + std::strerror(errno);
  }
  std::string error;
  if (fchmod(fd, mode) != 0) {
    error = path + ": cannot set its mode: " + std::strerror(errno);
  }
  size_t written = 0;
  // write may take only part of the buffer, so the loop goes on from what was accepted. An
  // interrupted call is retried; a result of zero ends the loop as an error instead of spinning.
  while (error.empty() && written < contents.size()) {
    const ssize_t n = write(fd, contents.data() + written, contents.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      error = path + ": cannot write: " + std::strerror(errno);
      break;
    }
    written += static_cast<size_t>(n);
  }
  // close can report a write error that was delayed until then; an earlier error is kept because
  // it names the first cause.
  if (close(fd) != 0 && error.empty()) {
    error = path + ": cannot write: " + std::strerror(errno);
  }
  return error;
}

// The pointer refers to memory owned by the BIO, so the text is copied while the caller still
// holds it.
std::string bioText(BIO *bio) {
  char *bytes = nullptr;
  const long length = BIO_get_mem_data(bio, &bytes);
  return std::string(bytes, static_cast<size_t>(length));
}

std::string pem(X509 *cert) {
  Bio out(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(out.get(), cert);
  return bioText(out.get());
}

std::string pem(EVP_PKEY *key) {
  Bio out(BIO_new(BIO_s_mem()));
  // No cipher and no passphrase are given, so the key is written unencrypted and only the 0600
  // mode of its file guards it. checkEnclave expects a key without a passphrase.
  PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  return bioText(out.get());
}

// The handle is null when generation fails; both callers test it before use.
Key newKey() {
  return Key(EVP_EC_gen("P-256"));
}

// The value uses OpenSSL's configuration syntax. "hash" is computed from the certificate's public
// key, so the key must be set before that extension is added.
bool addExtension(X509 *cert, X509 *issuer, int nid, const char *value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) {
    return false;
  }
  const bool added = X509_add_ext(cert, extension, -1) == 1;
  // X509_add_ext stores a copy, so the extension is freed here whether or not adding it worked.
  X509_EXTENSION_free(extension);
  return added;
}

// A certificate for `key` named CN=`name`, valid from a day back for `days`, signed by
// `issuerKey` (its own key when `issuer` is null: a CA of its own).
Cert makeCertificate(EVP_PKEY *key, const std::string &name, long days, X509 *issuer, EVP_PKEY *issuerKey, bool ca) {
  Cert cert(X509_new());
  if (!cert) {
    return nullptr;
  }
  // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  // Sixteen random bytes make a repeated serial improbable without keeping a counter in the
  // keystore. Clearing the top bit leaves 127 random bits: a first byte of 0xff becomes 0x7f.
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7f; // positive
  BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
  BN_free(number);
  std::time_t now = std::time(nullptr);
  // Starting in the past lets a machine whose clock runs somewhat behind accept a fresh
  // certificate. enrollEnclave backdates the grant by the same constant.
  X509_time_adj_ex(X509_getm_notBefore(cert.get()), 0, -kBackdateSeconds, &now);
  X509_time_adj_ex(X509_getm_notAfter(cert.get()), static_cast<int>(days), 0, &now);
  X509_NAME *subject = X509_get_subject_name(cert.get());
  // The subject pointer belongs to the certificate, so this edits it in place. CN stays the only
  // entry because checkEnclave takes everything after "/CN=" as the enclave's name.
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(name.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : subject);
  X509_set_pubkey(cert.get(), key);
  X509 *signer = issuer != nullptr ? issuer : cert.get();
  bool ok = addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (ca) {
    // digitalSignature as well: the permissions CA signs the governance and permissions itself.
    ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
         addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature");
  } else {
    // CA:FALSE keeps an enclave's certificate from being accepted as the issuer of further ones.
    ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
  }
  // Signing comes last because the signature covers every field and extension set above; a later
  // change would invalidate it.
  if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) {
    return nullptr;
  }
  return cert;
}

// The document signed by the permissions CA, as S/MIME with the text in the clear (what the
// access control plugin reads).
std::string sign(const std::string &document, X509 *cert, EVP_PKEY *key, std::string &error) {
  Bio in(BIO_new_mem_buf(document.data(), static_cast<int>(document.size())));
  // PKCS7_TEXT puts a text/plain header in front of the signed content, so signing and writing
  // must use the same flags or the signature will not match the text.
  const int flags = PKCS7_DETACHED | PKCS7_TEXT;
  Pkcs7 p7(PKCS7_sign(cert, key, nullptr, in.get(), flags));
  if (!p7) {
    error = "cannot sign: " + opensslError();
    return {};
  }
  // PKCS7_sign has read the first BIO to its end, so writing the clear text needs a second one.
  // Neither copies the document, which must outlive both.
  Bio again(BIO_new_mem_buf(document.data(), static_cast<int>(document.size())));
  Bio out(BIO_new(BIO_s_mem()));
  if (SMIME_write_PKCS7(out.get(), p7.get(), again.get(), flags) != 1) {
    error = "cannot write the signed document: " + opensslError();
    return {};
  }
  return bioText(out.get());
}

// A CA certificate with its private key, both owned here and released together.
struct Authority {
  Cert cert;
  Key key;
};

// Fills out step by step, so after an error it may hold a certificate without a usable key;
// callers return at once. The last test catches files that are each readable but come from
// different authorities.
std::string loadAuthority(const std::string &certPath, const std::string &keyPath, Authority &out) {
  out.cert = readCertificate(certPath);
  if (!out.cert) {
    return certPath + ": missing or not a certificate (is this a keystore? morvik-dds keystore create DIR)";
  }
  out.key = readPrivateKey(keyPath);
  if (!out.key) {
    return keyPath + ": missing or not a private key";
  }
  if (X509_check_private_key(out.cert.get(), out.key.get()) != 1) {
    ERR_clear_error();
    return keyPath + ": does not belong to " + certPath;
  }
  return {};
}

} // namespace

std::string createKeystore(const std::string &dir, uint32_t domain, long caDays) {
  const Paths paths{dir};
  // Any one of these files is enough to refuse, before a folder is made. A new CA key would cut
  // off the enclaves already issued under the old one.
  for (const std::string &path : {paths.identityCaKey(), paths.permissionsCaKey(), paths.governanceP7s()}) {
    if (exists(path)) {
      return dir + ": already holds a keystore (" + path + " exists)";
    }
  }
  // The order matters, since the top folder must exist before the three inside it.
  for (const auto &[path, mode] : {std::pair<std::string, mode_t>{dir, 0755}, {paths.pub(), 0755},
                                   {paths.priv(), 0700}, {paths.enclaves(), 0755}}) {
    if (std::string error = makeDirectory(path, mode); !error.empty()) {
      return error;
    }
  }
  Key identityKey = newKey(), permissionsKey = newKey();
  if (!identityKey || !permissionsKey) {
    return "cannot make an EC P-256 key: " + opensslError();
  }
  // A null issuer with the certificate's own key makes each authority self-signed.
  Cert identityCa = makeCertificate(identityKey.get(), kIdentityCaName, caDays, nullptr, identityKey.get(), true);
  Cert permissionsCa = makeCertificate(permissionsKey.get(), kPermissionsCaName, caDays, nullptr, permissionsKey.get(), true);
  if (!identityCa || !permissionsCa) {
    return "cannot make the CA certificates: " + opensslError();
  }
  const std::string governance = governanceXml(domain);
  std::string error;
  // Signed by the permissions authority, not the identity one, as checkEnclave verifies the
  // governance against the former.
  const std::string signedGovernance = sign(governance, permissionsCa.get(), permissionsKey.get(), error);
  if (!error.empty()) {
    return error;
  }
  // Each entry holds a path, its contents and its mode: 0600 for the two private keys, 0644 for
  // what others may read. The governance is kept twice because enrollEnclave reads the domain from
  // the plain XML and copies the signed form into each enclave.
  const std::pair<std::string, std::pair<std::string, mode_t>> files[] = {
      {paths.identityCaKey(), {pem(identityKey.get()), 0600}},
      {paths.permissionsCaKey(), {pem(permissionsKey.get()), 0600}},
      {paths.identityCaCert(), {pem(identityCa.get()), 0644}},
      {paths.permissionsCaCert(), {pem(permissionsCa.get()), 0644}},
      {paths.governanceXml(), {governance, 0644}},
      {paths.governanceP7s(), {signedGovernance, 0644}},
  };
  for (const auto &[path, content] : files) {
    if (std::string failed = writeNew(path, content.first, content.second); !failed.empty()) {
      return failed;
    }
  }
  return {};
}

std::string enrollEnclave(const std::string &dir, const Enrolment &enrolment) {
  const Paths paths{dir};
  // Tested first because the name becomes part of a path, the certificate's subject and the
  // permissions XML.
  if (!validEnclaveName(enrolment.name)) {
    return "not an enclave name: '" + enrolment.name + "' (letters, digits, '-', '_', '.'; at most 64)";
  }
  Authority identity, permissions;
  if (std::string error = loadAuthority(paths.identityCaCert(), paths.identityCaKey(), identity); !error.empty()) {
    return error;
  }
  if (std::string error = loadAuthority(paths.permissionsCaCert(), paths.permissionsCaKey(), permissions); !error.empty()) {
    return error;
  }
  std::string governance, signedGovernance;
  if (!readFile(paths.governanceXml(), governance) || !readFile(paths.governanceP7s(), signedGovernance)) {
    return paths.governanceP7s() + ": missing (is this a keystore? morvik-dds keystore create DIR)";
  }
  const std::vector<DomainRange> domains = domainsIn(governance);
  // A grant carries one domain number, so several entries or a real range are refused. A
  // governance for domain 7 reads back as {7, 7} and passes.
  if (domains.size() != 1 || domains[0].min != domains[0].max) {
    return paths.governanceXml() + ": names no single domain";
  }
  const std::string enclave = paths.enclaves() + "/" + enrolment.name;
  // makeDirectory accepts an existing folder, so this test is what keeps a second enrolment from
  // mixing its files with the first.
  if (exists(enclave)) {
    return enclave + ": exists already (remove it to enrol again)";
  }
  Key key = newKey();
  Cert cert = key ? makeCertificate(key.get(), enrolment.name, enrolment.days, identity.cert.get(), identity.key.get(), false)
                  : nullptr;
  if (!cert) {
    return "cannot make the enclave's certificate: " + opensslError();
  }
  Grant grant;
  // The same name goes into the certificate above; checkEnclave refuses the enclave when the two
  // differ.
  grant.name = enrolment.name;
  grant.role = enrolment.role;
  grant.robots = enrolment.robots;
  grant.domain = domains[0].min;
  const std::time_t now = std::time(nullptr);
  grant.notBefore = now - kBackdateSeconds;
  // Matches the certificate's lifetime: 30 days add 2592000 seconds. The clock is read again here,
  // so the two ends may differ by a second or so.
  grant.notAfter = now + enrolment.days * 24L * 3600L;
  const std::string document = permissionsXml(grant);
  std::string error;
  const std::string signedPermissions = sign(document, permissions.cert.get(), permissions.key.get(), error);
  if (!error.empty()) {
    return error;
  }
  // The folder is made only once everything is signed, so a signing error leaves the name free for
  // another attempt.
  if (error = makeDirectory(enclave, 0755); !error.empty()) {
    return error;
  }
  // The enclave gets copies of both CA certificates but neither CA key, so it can be moved to
  // another machine without the power to issue. permissions.xml is a readable extra that
  // checkEnclave does not ask for.
  const std::pair<std::string, std::pair<std::string, mode_t>> files[] = {
      {enclave + "/key.pem", {pem(key.get()), 0600}},
      {enclave + "/cert.pem", {pem(cert.get()), 0644}},
      {enclave + "/identity_ca.cert.pem", {pem(identity.cert.get()), 0644}},
      {enclave + "/permissions_ca.cert.pem", {pem(permissions.cert.get()), 0644}},
      {enclave + "/governance.p7s", {signedGovernance, 0644}},
      {enclave + "/permissions.xml", {document, 0644}},
      {enclave + "/permissions.p7s", {signedPermissions, 0644}},
  };
  for (const auto &[path, content] : files) {
    if (std::string failed = writeNew(path, content.first, content.second); !failed.empty()) {
      return failed;
    }
  }
  return {};
}

} // namespace morvik::dds::security
