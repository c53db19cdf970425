/*
 * Implements the sinks and source over POSIX descriptors and stdio streams. Bytes given to a file
 * sink gather in its buffer and reach the descriptor through WriteAll when the buffer overflows,
 * on Flush or in Close. A descriptor of -1 marks an object that was closed or moved from: its
 * destructor then closes nothing, and reads or writes on it report EBADF.
 */
#include "internal/base/io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvo::base {

namespace {

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

Result<FileSink> FileSink::Create(const std::string& path, unsigned mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error::from_errno("open", path, errno);
  return FileSink(fd, path);
}

FileSink::FileSink(FileSink&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)), buf_(std::move(o.buf_)) {}

// Bytes still buffered in the overwritten sink are discarded, as when a sink is dropped without
// Close.
FileSink& FileSink::operator=(FileSink&& o) noexcept {
  if (this != &o) {
    close_quietly(fd_);
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
    buf_ = std::move(o.buf_);
  }
  return *this;
}

FileSink::~FileSink() { close_quietly(fd_); }

Result<void> FileSink::WriteAll(const char* p, size_t n) {
  if (fd_ < 0) return Error::from_errno("write", path_, EBADF);
  // One write call may take fewer bytes than asked, so the loop goes on from where it stopped; a
  // call interrupted by a signal is repeated.
  while (n > 0) {
    ssize_t k = ::write(fd_, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno("write", path_, errno);
    }
    p += k;
    n -= static_cast<size_t>(k);
  }
  return {};
}

Result<void> FileSink::Write(std::string_view bytes) {
  if (buf_.capacity() < kBufferSize) buf_.reserve(kBufferSize);
  if (buf_.size() + bytes.size() <= kBufferSize) {
    buf_.append(bytes);
    return {};
  }
  // Top the buffer up, send it, and pass whole buffers' worth straight on.
  size_t room = kBufferSize - buf_.size();
  // With 65,436 bytes buffered and 200 arriving, 100 fill the buffer, which is sent, and the other
  // 100 start the next one.
  buf_.append(bytes.substr(0, room));
  bytes.remove_prefix(room);
  if (auto r = Flush(); !r) return r;
  if (bytes.size() >= kBufferSize) return WriteAll(bytes.data(), bytes.size());
  buf_.append(bytes);
  return {};
}

Result<void> FileSink::Flush() {
  if (buf_.empty()) return {};
  auto r = WriteAll(buf_.data(), buf_.size());
  // Emptied even when the write failed, so a later Flush or Close does not send the same bytes
  // twice.
  buf_.clear();
  return r;
}

Result<void> FileSink::Close() {
  Result<void> r = Flush();
  if (fd_ >= 0) {
    // The descriptor is given up before the call, so the destructor cannot close the number again,
    // whatever close returns.
    int fd = std::exchange(fd_, -1);
    // An error from the flush takes precedence over one from close.
    if (::close(fd) != 0 && r.ok()) r = Error::from_errno("close", path_, errno);
  }
  return r;
}

Result<FileSource> FileSource::Open(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error::from_errno("open", path, errno);
  return FileSource(fd, path);
}

FileSource::FileSource(FileSource&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)) {}

FileSource& FileSource::operator=(FileSource&& o) noexcept {
  if (this != &o) {
    close_quietly(fd_);
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
  }
  return *this;
}

FileSource::~FileSource() { close_quietly(fd_); }

Result<size_t> FileSource::Read(char* buf, size_t n) {
  if (fd_ < 0) return Error::from_errno("read", path_, EBADF);
  for (;;) {
    ssize_t k = ::read(fd_, buf, n);
    if (k >= 0) return static_cast<size_t>(k);
    if (errno != EINTR) return Error::from_errno("read", path_, errno);
  }
}

Result<void> StdioSink::Write(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), f_) != bytes.size()) return Error("write failed");
  return {};
}

Result<void> StdioSink::Flush() {
  if (std::fflush(f_) != 0) return Error("flush failed");
  return {};
}

}  // namespace tarvo::base
