// A throwaway certificate for the loopback server, made with libcrypto when
// a test starts: nothing ever trusts it but the test that made it.
#pragma once

#include <string>

namespace tarvo::httpstest {

struct Certificate {
  std::string cert_pem;  // self-signed, for IP 127.0.0.1 and DNS localhost
  std::string key_pem;   // its P-256 private key
};

// A new key and certificate, valid from a minute ago for one day. Aborts
// the test binary when libcrypto cannot make one.
Certificate MakeLoopbackCertificate();

}  // namespace tarvo::httpstest
