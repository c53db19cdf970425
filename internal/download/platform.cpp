/*
 * Chooses the system and processor names with preprocessor tests, so they describe the target of
 * the build and not the machine: an amd64 binary run under emulation on an arm64 machine still
 * reports "amd64".
 */
#include "internal/download/platform.h"

namespace tarvo::download {

Platform RunningPlatform() {
#if defined(__APPLE__)
  const char* os = "darwin";
#elif defined(_WIN32)
  const char* os = "windows";
#elif defined(__linux__)
  const char* os = "linux";
#elif defined(__FreeBSD__)
  const char* os = "freebsd";
#else
  const char* os = "unknown";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  const char* arch = "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  const char* arch = "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  const char* arch = "386";
#elif defined(__arm__)
  const char* arch = "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  // The width test leaves 32-bit RISC-V to fall through to "unknown".
  const char* arch = "riscv64";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
  const char* arch = "ppc64le";
#elif defined(__s390x__)
  const char* arch = "s390x";
#else
  const char* arch = "unknown";
#endif
  return Platform{os, arch};
}

}  // namespace tarvo::download
