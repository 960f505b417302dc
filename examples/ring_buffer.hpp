// A tiny fixed-capacity ring buffer: the library the example suite tests.
#ifndef ZOLT_EXAMPLES_RING_BUFFER_HPP_
#define ZOLT_EXAMPLES_RING_BUFFER_HPP_

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <vector>

namespace ring {

template <class T>
class RingBuffer {
 public:
  explicit RingBuffer(std::size_t capacity) : slots_(capacity) {
    if (capacity == 0) throw std::invalid_argument("capacity must be positive");
  }

  // Adds a value; when full, the oldest value is overwritten.
  void push(T value) {
    slots_[(head_ + size_) % slots_.size()] = std::move(value);
    if (size_ == slots_.size()) {
      head_ = (head_ + 1) % slots_.size();
    } else {
      ++size_;
    }
  }

  // Removes and returns the oldest value.
  std::optional<T> pop() {
    if (size_ == 0) return std::nullopt;
    T v = std::move(slots_[head_]);
    head_ = (head_ + 1) % slots_.size();
    --size_;
    return v;
  }

  // The oldest value. Calling it on an empty buffer is a programming error:
  // the process ends.
  const T& front() const {
    if (size_ == 0) {
      std::fputs("front() of an empty ring buffer\n", stderr);
      std::abort();
    }
    return slots_[head_];
  }

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return slots_.size(); }
  bool empty() const { return size_ == 0; }

 private:
  std::vector<T> slots_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace ring

#endif  // ZOLT_EXAMPLES_RING_BUFFER_HPP_
