// An unbounded multi-producer, single-consumer channel.
#ifndef ZOLT_PLATFORM_CHANNEL_HPP_
#define ZOLT_PLATFORM_CHANNEL_HPP_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "platform/clock.hpp"
#include "platform/thread.hpp"

namespace zolt::test {

namespace detail {

// A FIFO on one vector whose storage is reused: once the receiver keeps up,
// passing a value allocates nothing.
template <class T>
class ReusedQueue {
 public:
  // A queue that is only emptied, never added to while it holds values
  // (one taken whole from a channel), need not move its values up.
  explicit ReusedQueue(bool compacts = true) : compacts_(compacts) {}

  bool empty() const noexcept { return head_ == items_.size(); }
  void push_back(T value) { items_.push_back(std::move(value)); }
  // Appends `values`, which are left empty; to an empty queue, by changing
  // places with its storage.
  void append(std::vector<T>& values) {
    if (empty()) {
      items_.clear();
      head_ = 0;
      items_.swap(values);
      return;
    }
    for (T& v : values) items_.push_back(std::move(v));
    values.clear();
  }
  T pop_front() {
    T v = std::move(items_[head_]);
    drop_front();
    return v;
  }
  // The first value, in place until drop_front().
  T& front() noexcept { return items_[head_]; }
  void drop_front() {
    ++head_;
    if (head_ == items_.size()) {
      items_.clear();
      head_ = 0;
    } else if (compacts_ && head_ >= 64 && head_ * 2 >= items_.size()) {
      // A receiver that never quite catches up: drop the taken husks.
      items_.erase(items_.begin(),
                   items_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }
  // The values change places; whether each compacts stays.
  void swap(ReusedQueue& other) noexcept {
    items_.swap(other.items_);
    std::swap(head_, other.head_);
  }

 private:
  std::vector<T> items_;
  std::size_t head_ = 0;
  bool compacts_ = true;
};

// On a cache line of its own: the count of its owners, kept just before it
// and changed for each test, is not written where test threads lock.
template <class T>
struct alignas(64) ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  ReusedQueue<T> queue;
  bool receiver_alive = true;
  // Values queued, read without the lock by a receiver that spins.
  std::atomic<std::size_t> queued{0};
  // Counted without the lock: a test's sender is copied for each test, on
  // the receiver's thread. The last one takes the lock to wake the
  // receiver, which reads the count under the lock before it sleeps. On a
  // line of its own: the senders' threads write `queued` for every value.
  alignas(64) std::atomic<std::size_t> senders{0};
};
}  // namespace detail

// A sending end; copies are further senders.
template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s)
      : state_(std::move(s)) {
    state_->senders.fetch_add(1, std::memory_order_relaxed);
  }
  Sender(const Sender& other) : Sender(other.state_) {}
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(const Sender&) = delete;
  ~Sender() {
    if (!state_) return;
    if (state_->senders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::lock_guard lock(state_->mutex);
    state_->ready.notify_one();
  }

  // As send(), for several values at once, in order; `values` is left
  // empty either way.
  bool send_all(std::vector<T>& values, bool wake = true) const {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) {
        values.clear();
        return false;
      }
      const std::size_t n = values.size();
      state_->queue.append(values);
      state_->queued.fetch_add(n, std::memory_order_release);
    }
    if (wake) state_->ready.notify_one();
    return true;
  }

  // Whether `other` sends to the same receiver.
  bool same_channel(const Sender& other) const noexcept {
    return state_ == other.state_;
  }

  // False when the receiving end is gone; the value is then dropped.
  // Without `wake` a receiver asleep is not woken: a later value, or its
  // deadline, wakes it.
  bool send(T value, bool wake = true) const {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
      state_->queued.fetch_add(1, std::memory_order_release);
    }
    // Woken after the unlock, the receiver finds the mutex free.
    if (wake) state_->ready.notify_one();
    return true;
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

struct RecvTimeout {};
struct RecvDisconnected {};

// What a wait for every value there is came to.
enum class RecvAll { Taken, TimedOut, Disconnected };

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s)
      : state_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Blocks until a value arrives; nothing when every sender is gone.
  std::optional<T> recv() {
    spin();
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] {
      return !state_->queue.empty() ||
             state_->senders.load(std::memory_order_acquire) == 0;
    });
    return pop(lock);
  }

  // How long recv() and recv_deadline() look for a value before they sleep
  // (none at first): a value that comes meanwhile is taken without the
  // system calls of sleeping and being woken.
  void spin_for(Spin s) noexcept { spin_ = s; }

  // A value that is there already, without waiting.
  std::optional<T> try_recv() {
    if (state_->queued.load(std::memory_order_acquire) == 0) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    return pop(lock);
  }

  // Every value that is there already, without waiting, appended in order
  // to `into` (taken whole when `into` is empty: its storage and the
  // channel's change places). False when there was none.
  using Values = detail::ReusedQueue<T>;
  bool try_recv_all(Values& into) {
    if (state_->queued.load(std::memory_order_acquire) == 0) return false;
    std::lock_guard lock(state_->mutex);
    return take_all(into);
  }

  // As try_recv_all(), once a value is there, or `deadline` (if any) has
  // passed, or every sender is gone.
  RecvAll recv_all(Values& into, std::optional<Instant> deadline) {
    spin();
    std::unique_lock lock(state_->mutex);
    const auto ready = [&] {
      return !state_->queue.empty() ||
             state_->senders.load(std::memory_order_acquire) == 0;
    };
    if (!deadline) {
      state_->ready.wait(lock, ready);
    } else if (!state_->ready.wait_until(lock, deadline->time_point(), ready)) {
      return RecvAll::TimedOut;
    }
    return take_all(into) ? RecvAll::Taken : RecvAll::Disconnected;
  }

  // As recv(), but gives up at `deadline`.
  std::variant<T, RecvTimeout, RecvDisconnected> recv_deadline(
      Instant deadline) {
    spin();
    std::unique_lock lock(state_->mutex);
    const bool woke = state_->ready.wait_until(
        lock, deadline.time_point(),
        [&] {
          return !state_->queue.empty() ||
                 state_->senders.load(std::memory_order_acquire) == 0;
        });
    if (!woke) return RecvTimeout{};
    if (auto v = pop(lock)) return std::move(*v);
    return RecvDisconnected{};
  }

  // Senders then fail, and queued values are dropped.
  void close() {
    if (!state_) return;
    detail::ReusedQueue<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
      state_->queued.store(0, std::memory_order_relaxed);
    }
  }

 private:
  // Under the lock.
  bool take_all(Values& into) {
    if (state_->queue.empty()) return false;
    if (into.empty()) {
      into.swap(state_->queue);
    } else {
      while (!state_->queue.empty()) into.push_back(state_->queue.pop_front());
    }
    state_->queued.store(0, std::memory_order_relaxed);
    return true;
  }

  std::optional<T> pop(std::unique_lock<std::mutex>&) {
    if (state_->queue.empty()) return std::nullopt;
    state_->queued.fetch_sub(1, std::memory_order_relaxed);
    return state_->queue.pop_front();
  }

  void spin() noexcept {
    if (spin_.time == Duration{}) return;
    (void)spin_until(
        [&] { return state_->queued.load(std::memory_order_acquire) != 0; },
        spin_);
  }

  Spin spin_{};

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace zolt::test

#endif  // ZOLT_PLATFORM_CHANNEL_HPP_
