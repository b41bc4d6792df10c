// SPDX-License-Identifier: Apache-2.0
#include "wipe.h"

#include <alloca.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tarnel {

namespace {

// Where the stack's lowest page is not known: as much as the program is seen to use, with room.
constexpr std::size_t kStackFallback = std::size_t{512} << 10;
// Cleared past the lowest page, for the frames of the clearing itself.
constexpr std::size_t kStackBeyond = std::size_t{8} << 10;

// The start of the main thread's stack mapping, its lowest address, from /proc/self/maps
// ("start-end perms offset dev inode [stack]"); 0 where it cannot be read. Allocates nothing.
// Not inlined: its buffers lie below its caller's frame, where the caller clears them.
__attribute__((noinline)) std::uintptr_t stackBottom() noexcept {
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::uintptr_t bottom = 0;
  char chunk[1024];
  char line[256];
  std::size_t length = 0;
  ssize_t count = 0;
  while (bottom == 0 && (count = read(fd, chunk, sizeof chunk)) > 0) {
    for (ssize_t i = 0; i < count && bottom == 0; ++i) {
      if (chunk[i] != '\n') {
        if (length < sizeof line) line[length++] = chunk[i];
        continue;
      }
      const std::string_view text(line, length);
      length = 0;
      if (!text.ends_with("[stack]")) continue;
      std::uintptr_t start = 0;
      for (const char c : text.substr(0, text.find('-'))) {
        const int digit = c >= 'a' ? c - 'a' + 10 : c - '0';
        start = start * 16 + static_cast<std::uintptr_t>(digit);
      }
      bottom = start;
    }
  }
  close(fd);
  return bottom;
}

// Not inlined: the area it clears lies below its own frame, which lies below the caller's.
__attribute__((noinline)) void wipeDeadStack() noexcept {
  const std::uintptr_t bottom = stackBottom();
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const std::size_t size =
      bottom != 0 && bottom < here ? here - bottom + kStackBeyond : kStackFallback;
  // Below this frame, down to (and a little past) the lowest page the stack ever reached.
  void* area = alloca(size);
  Wipe(area, size);
}

}  // namespace

void Wipe(void* data, std::size_t size) noexcept {
  if (data != nullptr && size > 0) explicit_bzero(data, size);
}

void WipeString(std::string& text) noexcept {
  // The storage up to its capacity, and its terminating byte.
  Wipe(text.data(), text.capacity() + 1);
  text.clear();
}

void* WipingMalloc(std::size_t size) noexcept { return std::malloc(size); }

void* WipingCalloc(std::size_t count, std::size_t size) noexcept {
  return std::calloc(count, size);
}

void WipingFree(void* block) noexcept {
  if (block == nullptr) return;
  // The whole block as the allocator holds it, not only what was asked for.
  Wipe(block, malloc_usable_size(block));
  std::free(block);
}

void* WipingRealloc(void* block, std::size_t size) noexcept {
  if (block == nullptr) return std::malloc(size);
  if (size == 0) {
    WipingFree(block);
    return nullptr;
  }
  // A block that is large enough, and not more than twice so, stays where it is (what lies past
  // `size` is cleared when it is freed). Otherwise the contents move to a new block and the old
  // one is cleared: the C library's realloc would leave it behind as it is.
  const std::size_t held = malloc_usable_size(block);
  if (size <= held && size >= held / 2) return block;
  void* moved = std::malloc(size);
  if (moved == nullptr) return nullptr;  // the old block stays valid, as with realloc
  std::memcpy(moved, block, size < held ? size : held);
  WipingFree(block);
  return moved;
}

char* WipingStrdup(const char* text) noexcept {
  const std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

void EndProcess(int status) noexcept {
  wipeDeadStack();
#if defined(__x86_64__) && defined(__linux__)
  // The registers cleared and exit_group called in one piece of code, which the compiler cannot
  // interleave with anything of its own. VZEROALL clears the whole of registers 0 to 15 (their
  // 512-bit form included); AVX-512 adds registers 16 to 31, which the C library's copying
  // functions use on such processors.
  if (__builtin_cpu_supports("avx512f")) {
    asm volatile(
        "vzeroall\n\t"
        "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
        "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
        "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
        "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
        "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
        "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
        "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
        "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31\n\t"
        "syscall"
        :
        : "a"(SYS_exit_group), "D"(status)
        : "rcx", "r11", "memory");
  } else if (__builtin_cpu_supports("avx")) {
    asm volatile("vzeroall\n\tsyscall"
                 :
                 : "a"(SYS_exit_group), "D"(status)
                 : "rcx", "r11", "memory");
  } else {
    asm volatile(
        "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
        "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
        "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\tpxor %%xmm8, %%xmm8\n\t"
        "pxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
        "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\t"
        "pxor %%xmm15, %%xmm15\n\tsyscall"
        :
        : "a"(SYS_exit_group), "D"(status)
        : "rcx", "r11", "memory");
  }
  __builtin_unreachable();
#else
  // Elsewhere the stack is cleared, the registers are not.
  std::_Exit(status);
#endif
}

}  // namespace tarnel
