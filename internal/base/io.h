// Byte sinks and sources: where writers put their bytes and readers take
// them from, so that one encoder serves files, hashing writers and memory.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "internal/base/error.h"

namespace tarvo::base {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Result<void> Write(std::string_view bytes) = 0;
  virtual Result<void> Flush() { return {}; }
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to n bytes into buf; 0 at the end of the source.
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
};

// Appends to a string the caller owns.
class StringSink : public ByteSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  Result<void> Write(std::string_view bytes) override {
    out_.append(bytes);
    return {};
  }

 private:
  std::string& out_;
};

// Reads from bytes the caller keeps alive.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string_view data) : data_(data) {}
  Result<size_t> Read(char* buf, size_t n) override {
    size_t k = n < data_.size() - pos_ ? n : data_.size() - pos_;
    data_.copy(buf, k, pos_);
    pos_ += k;
    return k;
  }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

// A file opened for writing (created or truncated, by default with mode 0666
// before the umask), buffered in 64 KiB; Close flushes and reports the first
// error. A sink dropped without Close closes its file and discards the bytes
// still buffered. Errors name the call and the path, as in
// "open x: no such file or directory".
class FileSink : public ByteSink {
 public:
  static constexpr size_t kBufferSize = 64 * 1024;

  static Result<FileSink> Create(const std::string& path, unsigned mode = 0666);
  FileSink(FileSink&&) noexcept;
  FileSink& operator=(FileSink&&) noexcept;
  ~FileSink() override;
  Result<void> Write(std::string_view bytes) override;
  Result<void> Flush() override;
  Result<void> Close();

 private:
  FileSink(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  Result<void> WriteAll(const char* p, size_t n);
  int fd_ = -1;
  std::string path_;
  std::string buf_;
};

// A sink over a stdio stream that it does not own, so that everything the
// program writes to one stream keeps its order whoever writes it.
class StdioSink : public ByteSink {
 public:
  explicit StdioSink(std::FILE* f) : f_(f) {}
  Result<void> Write(std::string_view bytes) override;
  Result<void> Flush() override;

 private:
  std::FILE* f_;
};

// A file opened for reading, unbuffered: each Read is one read call.
class FileSource : public ByteSource {
 public:
  static Result<FileSource> Open(const std::string& path);
  // Takes over a descriptor opened for reading; path names it in errors.
  static FileSource Adopt(int fd, std::string path) { return FileSource(fd, std::move(path)); }
  FileSource(FileSource&&) noexcept;
  FileSource& operator=(FileSource&&) noexcept;
  ~FileSource() override;
  Result<size_t> Read(char* buf, size_t n) override;

 private:
  FileSource(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

}  // namespace tarvo::base
