/*
 * Loads files, certificates and private keys, and checks S/MIME documents against one trusted
 * certificate. The loaders answer failure with an empty owner or false; the two that use OpenSSL
 * also clear its error queue, so nothing stale waits for a later caller. Only verifiedContent
 * words a reason, taking it from opensslError.
 */
#include "openssl-handles.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <fstream>
#include <sstream>

namespace morvik::dds::security {

std::string opensslError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) {
    return {};
  }
  const char *reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : "error " + std::to_string(code);
}

bool readFile(const std::string &path, std::string &contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  contents = text.str();
  return !in.bad();
}

Cert readCertificate(const std::string &path) {
  Bio in(BIO_new_file(path.c_str(), "r"));
  if (!in) {
    ERR_clear_error();
    return nullptr;
  }
  Cert cert(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
  ERR_clear_error();
  return cert;
}

Key readPrivateKey(const std::string &path) {
  Bio in(BIO_new_file(path.c_str(), "r"));
  if (!in) {
    ERR_clear_error();
    return nullptr;
  }
  // No passphrase callback: an encrypted key is refused rather than asked for on a terminal.
  Key key(PEM_read_bio_PrivateKey(in.get(), nullptr, [](char *, int, int, void *) { return 0; }, nullptr));
  ERR_clear_error();
  return key;
}

bool verifiedContent(const std::string &smime, X509 *signer, std::string &content, std::string &why) {
  Bio in(BIO_new_mem_buf(smime.data(), static_cast<int>(smime.size())));
  BIO *detached = nullptr;
  Pkcs7 p7(SMIME_read_PKCS7(in.get(), &detached));
  // Holds the content of a multipart document, which arrives in a BIO of its own that the caller
  // must free. It stays empty when the content is inside the PKCS7 structure.
  Bio data(detached);
  if (!p7) {
    why = "not an S/MIME signed document";
    ERR_clear_error();
    return false;
  }
  Store store(X509_STORE_new());
  X509_STORE_add_cert(store.get(), signer);
  Bio out(BIO_new(BIO_s_mem()));
  // The signer's certificate comes from the document itself and must chain to the store, which
  // holds nothing but `signer`. PKCS7_TEXT strips the text/plain header and fails when there is
  // none.
  if (PKCS7_verify(p7.get(), nullptr, store.get(), data.get(), out.get(), PKCS7_TEXT) != 1) {
    const std::string reason = opensslError();
    why = "signature not valid for the permissions CA (" + (reason.empty() ? "changed or signed elsewhere" : reason) + ")";
    return false;
  }
  char *bytes = nullptr;
  const long length = BIO_get_mem_data(out.get(), &bytes);
  content.assign(bytes, static_cast<size_t>(length));
  return true;
}

} // namespace morvik::dds::security
