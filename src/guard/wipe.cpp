// SPDX-License-Identifier: Apache-2.0
#include "guard/wipe.h"

#include <alloca.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if !TARNEL_SANITIZER_ALLOCATES
// The C library's allocator under its own name, whatever free() is.
extern "C" void __libc_free(void* block) noexcept;  // NOLINT(bugprone-reserved-identifier)
#endif

namespace tarnel {

namespace {

// The lowest page of the stack mapping that holds `here` that was ever written, found by asking
// the kernel about the pages below (mincore fails where a page is not mapped, and tells which are
// in memory): the mapping reaches as deep as the stack ever did, and a page that was never written
// is not in memory and holds nothing. A few system calls; allocates nothing.
std::uintptr_t stackBottom(std::uintptr_t here) noexcept {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  constexpr std::uintptr_t kStride = 16;  // pages asked about at once
  unsigned char resident[kStride];
  std::uintptr_t bottom = here & ~(page - 1);
  std::uintptr_t lowest = bottom;
  // Down a stride at a time while the whole stride is mapped, then a page at a time.
  for (std::uintptr_t step = kStride; step > 0; step = step == kStride ? 1 : 0) {
    while (bottom > step * page &&
           // NOLINTNEXTLINE(performance-no-int-to-ptr): an address, asked about, not followed
           mincore(reinterpret_cast<void*>(bottom - step * page), step * page, resident) == 0) {
      bottom -= step * page;
      for (std::uintptr_t i = 0; i < step; ++i) {
        if ((resident[i] & 1U) != 0) {
          lowest = bottom + i * page;
          break;
        }
      }
    }
  }
  return lowest;
}

// The C library's own free, which its free() is otherwise; the program puts WipingFree in the
// place of free() (see wiping_allocation.cpp). Under AddressSanitizer, whose blocks only its own
// free takes, that is free().
void releaseBlock(void* block) noexcept {
#if TARNEL_SANITIZER_ALLOCATES
  std::free(block);
#else
  __libc_free(block);
#endif
}

}  // namespace

void Wipe(void* data, std::size_t size) noexcept {
  if (data != nullptr && size > 0) explicit_bzero(data, size);
}

// Not inlined: the area it clears lies below its own frame, which lies below the caller's.
__attribute__((noinline)) void WipeDeadStack() noexcept {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const std::size_t size = here - stackBottom(here);
  // Below this frame, down to the lowest page the stack ever reached. The frames of the clearing
  // itself lie below that, in a page of their own.
  void* area = alloca(size);
  Wipe(area, size);
}

void* WipingMalloc(std::size_t size) noexcept { return std::malloc(size); }

void* WipingCalloc(std::size_t count, std::size_t size) noexcept {
  return std::calloc(count, size);
}

void WipingFree(void* block) noexcept {
  if (block == nullptr) return;
  // The whole block as the allocator holds it, not only what was asked for.
  Wipe(block, malloc_usable_size(block));
  releaseBlock(block);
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
  WipeDeadStack();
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
