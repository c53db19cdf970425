// SHA-256 digests, one-shot, streaming and of files.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "internal/base/error.h"

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace tarvo::base {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Lower-case hex of the bytes, two digits each.
std::string hex_encode(std::string_view bytes);
std::string hex_encode(std::span<const std::uint8_t> bytes);

// The digest of bytes as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// The digest of a file's contents as 64 lower-case hex digits, read in
// chunks, so that a file of any size costs a fixed amount of memory. FIFOs,
// sockets and devices are refused without being read. Errors name the path:
// "open x: no such file or directory", "read x: is a directory".
Result<std::string> sha256_file_hex(const std::string& path);

// A digest computed over data given in pieces. finish() ends it; the object
// can then start over with further update() calls.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  Sha256& update(std::string_view bytes);
  // A digest in the same state, to go on or finish apart from this one: the
  // digest of some bytes and of those bytes with more after them in one
  // pass.
  Sha256 copy() const;
  Sha256Digest finish();
  std::string finish_hex() { return hex_encode(finish()); }

 private:
  evp_md_ctx_st* md_;
};

}  // namespace tarvo::base
