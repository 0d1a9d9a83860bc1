// Bytes: small storage from malloc, large storage mapped on its own and
// grown by remapping, never zero-filled by us.
#include "bytes.hh"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace rpcport::detail {
namespace {

std::size_t page_rounded(std::size_t n) {
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192 and 4096 stays 4096.
  return (n + page - 1) / page * page;
}

std::uint8_t* map(std::size_t cap) {
  void* p = ::mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
}

}  // namespace

// Overwrites the fields without freeing, so this object must hold no storage yet; other is left
// empty and can be reused.
void Bytes::take(Bytes& other) noexcept {
  base_ = std::exchange(other.base_, nullptr);
  cap_ = std::exchange(other.cap_, 0);
  off_ = std::exchange(other.off_, 0);
  size_ = std::exchange(other.size_, 0);
  mapped_ = std::exchange(other.mapped_, false);
}

void Bytes::reset() {
  if (mapped_)
    ::munmap(base_, cap_);
  else
    std::free(base_);
  base_ = nullptr;
  cap_ = off_ = size_ = 0;
  mapped_ = false;
}

// New storage of cap bytes (at least size_) holding the contents at its start.
bool Bytes::regrow(std::size_t cap) {
  bool to_map = cap >= kMapFrom;
  if (to_map) cap = page_rounded(cap);
  std::uint8_t* grown = nullptr;
#ifdef MREMAP_MAYMOVE
  // Only contents at offset 0 are remapped: a remap would keep the unused bytes before off_ and
  // leave less than cap of room.
  if (to_map && mapped_ && off_ == 0) {
    void* p = ::mremap(base_, cap_, cap, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) return false;
    base_ = static_cast<std::uint8_t*>(p);
    cap_ = cap;
    return true;
  }
#endif
  if (!to_map && !mapped_ && off_ == 0) {
    void* p = std::realloc(base_, cap);
    if (p == nullptr) return false;
    base_ = static_cast<std::uint8_t*>(p);
    cap_ = cap;
    return true;
  }
  grown = to_map ? map(cap) : static_cast<std::uint8_t*>(std::malloc(cap));
  if (grown == nullptr) return false;
  // Copy before reset(), which frees the old storage data() points into and zeroes size_, hence
  // the saved size.
  if (size_ > 0) std::memcpy(grown, data(), size_);
  std::size_t size = size_;
  reset();
  base_ = grown;
  cap_ = cap;
  size_ = size;
  mapped_ = to_map;
  return true;
}

bool Bytes::reserve(std::size_t n) {
  if (capacity() >= n) return true;
  // Narrowed contents slide back to the start when that frees enough room: with cap_ 256 and off_
  // 100, a request for 200 exceeds the 156 left but fits the whole. The ranges may overlap, hence
  // memmove.
  if (off_ > 0 && cap_ >= n) {
    std::memmove(base_, data(), size_);
    off_ = 0;
    return true;
  }
  // At least doubling keeps a run of small appends from regrowing each time.
  return regrow(std::max(n, capacity() * 2));
}

bool Bytes::append(const void* p, std::size_t n) {
  if (n == 0) return true;
  // Growing can move or free the storage, so p must not point into this buffer.
  if (!reserve(size_ + n)) return false;
  std::memcpy(data() + size_, p, n);
  size_ += n;
  return true;
}

}  // namespace rpcport::detail
