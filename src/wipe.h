// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <string>

namespace tarnel {

// Clears `size` bytes at `data`, in a way the compiler cannot leave out as a dead store.
void Wipe(void* data, std::size_t size) noexcept;

// Clears the whole of a string's storage, its unused capacity and the buffer inside the object
// itself (where short texts are kept) included, and leaves it empty.
void WipeString(std::string& text) noexcept;

// Ends the process with `status`, as _Exit does, after clearing what the calls that have
// returned left behind: the stack below the caller's frame, as deep as it ever reached (read
// buffers, short texts kept inside string objects, the libraries' own locals), and the vector
// registers, through which the C library's string functions copy their bytes. Nothing runs
// after the clearing that could put them back: no library call (a first call through the
// dynamic linker saves every register on the stack), only the system call itself.
[[noreturn]] void EndProcess(int status) noexcept;

// Allocation functions with the C library's contracts whose blocks are cleared, whole, before
// they are given back: by WipingFree, and by WipingRealloc when a block moves. They are handed
// to the HTTP, TLS and compression libraries, so that what those keep in their own buffers (the
// request as sent, the reply as received, the TLS records) is cleared too. Blocks come from the
// C library's allocator: each may be given to free(), and anything from malloc() to these.
void* WipingMalloc(std::size_t size) noexcept;
void* WipingCalloc(std::size_t count, std::size_t size) noexcept;
void* WipingRealloc(void* block, std::size_t size) noexcept;
void WipingFree(void* block) noexcept;
char* WipingStrdup(const char* text) noexcept;

}  // namespace tarnel
