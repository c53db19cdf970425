/*
 * Makes a new P-256 key and a self-signed X.509 certificate with libcrypto and returns both as PEM
 * text. The certificate is filled in first and signed last, because the signature covers the
 * fields and extensions set before it. Smart pointers free the libcrypto objects when they go out
 * of scope.
 */
#include "internal/download/httpstest/cert.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tarvo::httpstest {
namespace {

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "httpstest: cannot make the loopback certificate: %s\n", what);
  std::abort();
}

template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

void AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is both issuer and subject here. The "hash" key identifier is computed from
  // the subject's public key, so the key must be set before that extension is added.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) Die(value);
  const int ok = X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so ext is freed here whether or not adding it worked.
  X509_EXTENSION_free(ext);
  if (ok != 1) Die(value);
}

template <class Write>
std::string Pem(Write write) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get()) != 1) Die("PEM encoding");
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  // data points into the BIO's own buffer, so the text is copied out before bio is freed.
  return std::string(data, static_cast<size_t>(n));
}

}  // namespace

Certificate MakeLoopbackCertificate() {
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) Die("key generation");
  CertPtr cert(X509_new());
  if (!cert) Die("X509_new");
  // X.509 counts versions from zero: 2 means version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[8];
  if (RAND_bytes(serial, sizeof serial) != 1) Die("serial number");
  uint64_t s = 0;
  for (unsigned char b : serial) s = (s << 8) | b;
  // The shift clears the top bit: eight 0xff bytes give 0x7fffffffffffffff, which still fits eight
  // bytes as a positive DER integer.
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), s >> 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  if (X509_set_pubkey(cert.get(), key.get()) != 1) Die("public key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                             0);
  X509_set_issuer_name(cert.get(), name);
  AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  AddExtension(cert.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  AddExtension(cert.get(), NID_subject_key_identifier, "hash");
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) Die("signature");

  Certificate out;
  out.cert_pem = Pem([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()); });
  out.key_pem = Pem([&](BIO* b) {
    return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return out;
}

}  // namespace tarvo::httpstest
