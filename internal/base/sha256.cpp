/*
 * Computes SHA-256 through OpenSSL's EVP interface and writes bytes as hex. Each Sha256 owns one
 * EVP context, which the constructor initialises, update feeds and finish initialises again for
 * the next digest. The one-shot and file functions run their data through the same class.
 */
#include "internal/base/sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>
#include <vector>

#include <openssl/evp.h>

namespace tarvo::base {

namespace {

void init(EVP_MD_CTX* md) {
  if (EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

}  // namespace

Sha256::Sha256() : md_(EVP_MD_CTX_new()) {
  if (!md_) throw std::bad_alloc();
  init(md_);
}

Sha256::~Sha256() { EVP_MD_CTX_free(md_); }

// The source keeps a null context: it can be destroyed or assigned to, but must not be fed or
// finished.
Sha256::Sha256(Sha256&& other) noexcept : md_(std::exchange(other.md_, nullptr)) {}

// The swap leaves the old context to the other object, whose destructor frees it; self-assignment
// changes nothing.
Sha256& Sha256::operator=(Sha256&& other) noexcept {
  std::swap(md_, other.md_);
  return *this;
}

Sha256& Sha256::update(std::string_view bytes) {
  EVP_DigestUpdate(md_, bytes.data(), bytes.size());
  return *this;
}

Sha256 Sha256::copy() const {
  Sha256 out;
  if (EVP_MD_CTX_copy_ex(out.md_, md_) != 1) throw std::bad_alloc();
  return out;
}

Sha256Digest Sha256::finish() {
  Sha256Digest d{};
  unsigned int n = 0;
  EVP_DigestFinal_ex(md_, d.data(), &n);
  // A finalised context takes no more data until it is initialised again.
  init(md_);
  return d;
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // High half first: 0xAF gives "a", then "f".
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

std::string hex_encode(std::string_view bytes) {
  return hex_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string sha256_hex(std::string_view bytes) { return Sha256().update(bytes).finish_hex(); }

Result<std::string> sha256_file_hex(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the file
  // type is checked before anything is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Error::from_errno("open", path, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Error::from_errno("stat", path, errno);
  // Directories pass this check and fail at the read below, which supplies their error text.
  if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode)) {
    return Error("read " + path + ": not a regular file");
  }
  Sha256 h;
  std::vector<char> buf(64 * 1024);
  while (true) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      // A signal interrupted the read before it delivered anything, so it is repeated.
      if (errno == EINTR) continue;
      return Error::from_errno("read", path, errno);
    }
    if (n == 0) break;
    // A read may fill only part of the buffer; the bytes after n are left over from earlier
    // rounds.
    h.update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  return h.finish_hex();
}

}  // namespace tarvo::base
