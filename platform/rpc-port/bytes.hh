// A growable byte buffer whose large storage is a mapping of its own, so
// that freeing it gives the memory back to the system at once.
#ifndef RPC_PORT_BYTES_HH
#define RPC_PORT_BYTES_HH

#include <cstddef>
#include <cstdint>

namespace rpcport::detail {

// From this capacity on, storage is mapped rather than taken from malloc:
// glibc raises its own mapping threshold after freeing a large block, so a
// big body taken from malloc lands in the heap from the next one on, and the
// heap keeps it.
constexpr std::size_t kMapFrom = 128 * 1024;

class Bytes {
 public:
  Bytes() = default;
  ~Bytes() { reset(); }
  Bytes(Bytes&& other) noexcept { take(other); }
  Bytes& operator=(Bytes&& other) noexcept {
    if (this != &other) {
      reset();
      take(other);
    }
    return *this;
  }
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;

  std::uint8_t* data() { return base_ + off_; }
  const std::uint8_t* data() const { return base_ + off_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Room from data() on.
  std::size_t capacity() const { return cap_ - off_; }
  std::uint8_t operator[](std::size_t i) const { return data()[i]; }

  // Each false without memory, the contents as they were.
  bool reserve(std::size_t n);  // capacity() >= n, contents kept
  bool append(const void* p, std::size_t n);
  // n more bytes at the end, left for the caller to fill; null without memory.
  std::uint8_t* extend(std::size_t n) {
    if (capacity() - size_ < n && !reserve(size_ + n)) return nullptr;
    std::uint8_t* end = data() + size_;
    size_ += n;
    return end;
  }
  bool assign(const void* p, std::size_t n) {
    clear();
    return append(p, n);
  }
  void clear() {
    off_ = 0;
    size_ = 0;
  }
  // The contents become [from, from + n) of what they were, left in place.
  void narrow(std::size_t from, std::size_t n) {
    off_ += from;
    size_ = n;
  }
  void reset();  // the storage goes

 private:
  void take(Bytes& other) noexcept;
  bool regrow(std::size_t cap);

  std::uint8_t* base_ = nullptr;
  std::size_t cap_ = 0;  // of the storage at base_
  std::size_t off_ = 0;  // where the contents begin
  std::size_t size_ = 0;
  bool mapped_ = false;
};

}  // namespace rpcport::detail

#endif  // RPC_PORT_BYTES_HH
