// Owners for the OpenSSL objects the keystore and the enclave check use, and the first error
// OpenSSL queued, as text for a one-line message.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace morvik::dds::security {

struct OpensslFree {
  void operator()(BIO *p) const { BIO_free_all(p); }
  void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
  void operator()(X509 *p) const { X509_free(p); }
  void operator()(X509_STORE *p) const { X509_STORE_free(p); }
  void operator()(X509_STORE_CTX *p) const { X509_STORE_CTX_free(p); }
  void operator()(PKCS7 *p) const { PKCS7_free(p); }
};
using Bio = std::unique_ptr<BIO, OpensslFree>;
using Key = std::unique_ptr<EVP_PKEY, OpensslFree>;
using Cert = std::unique_ptr<X509, OpensslFree>;
using Store = std::unique_ptr<X509_STORE, OpensslFree>;
using StoreContext = std::unique_ptr<X509_STORE_CTX, OpensslFree>;
using Pkcs7 = std::unique_ptr<PKCS7, OpensslFree>;

// The reason of the oldest error in OpenSSL's queue ("" when none); the queue is emptied.
std::string opensslError();

// Reads a whole file ("" and false when it cannot).
bool readFile(const std::string &path, std::string &contents);

Cert readCertificate(const std::string &path);
Key readPrivateKey(const std::string &path);

// The S/MIME document's signed content (without its MIME header), when its signature was made
// by `signer` (or a certificate `signer` issued) and the document is unchanged since.
bool verifiedContent(const std::string &smime, X509 *signer, std::string &content, std::string &why);

} // namespace morvik::dds::security
