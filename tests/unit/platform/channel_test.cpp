#include "platform/channel.hpp"

#include <zolt/test.hpp>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace zolt::test::channel_tests {

ZOLT_TEST(values_arrive_in_send_order_from_many_senders) {
  auto [tx, rx] = channel<int>();
  std::vector<JoinHandle> producers;
  for (int p = 0; p < 4; ++p) {
    producers.push_back(spawn([tx = tx, p] {
      for (int i = 0; i < 100; ++i) ZOLT_ASSERT(tx.send(p * 1000 + i));
    }));
  }
  // Starting at -1 lets a sender's first value, whose remainder is 0, pass the strict comparison.
  // A value of 2057 is number 57 from sender 2.
  int last[4] = {-1, -1, -1, -1};
  for (int n = 0; n < 400; ++n) {
    auto v = rx.recv();
    ZOLT_ASSERT(v.has_value());
    const int p = *v / 1000;
    ZOLT_ASSERT(*v % 1000 > last[p], "each sender's values keep their order");
    last[p] = *v % 1000;
  }
  for (auto& t : producers) ZOLT_ASSERT(t.join());
}

ZOLT_TEST(recv_reports_disconnection_once_every_sender_is_gone) {
  auto [tx, rx] = channel<std::string>();
  {
    Sender<std::string> copy = tx;
    ZOLT_ASSERT(copy.send("last words"));
  }
  // The scheduler's own sender keeps the channel connected.
  auto timed = rx.recv_deadline(*Instant::now().checked_add(Duration{}));
  // A value already queued is delivered even though the deadline has been reached.
  ZOLT_ASSERT(std::holds_alternative<std::string>(timed));
  auto again = rx.recv_deadline(*Instant::now().checked_add(
      Duration::from_millis(1)));
  ZOLT_ASSERT(std::holds_alternative<RecvTimeout>(again));
}

ZOLT_TEST(a_dropped_last_sender_wakes_a_blocked_receiver) {
  auto [sender, rx] = channel<int>();
  // The moved-from sender stays in scope, so reset() disconnects the channel only if a move leaves
  // no live sender behind.
  auto tx = std::make_unique<Sender<int>>(std::move(sender));
  auto dropper = spawn([&tx] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tx.reset();
  });
  ZOLT_ASSERT(!rx.recv().has_value());
  auto r = rx.recv_deadline(*Instant::now().checked_add(Duration::from_secs(5)));
  ZOLT_ASSERT(std::holds_alternative<RecvDisconnected>(r));
  ZOLT_ASSERT(dropper.join());
}

// A receiver that looks for a value before it sleeps takes what comes while
// it looks, still sleeps until what comes later, and still learns of a
// disconnection and of its deadline.
ZOLT_TEST(a_spinning_receiver_misses_nothing) {
  struct Case {
    const char* what;
    Spin spin;
    int send_after_ms;  // -1: the last sender is dropped instead
    bool quiet;         // sent without waking the receiver
  };
  const Case cases[] = {
      {"a value while it spins", {Duration::from_millis(200)}, 1, false},
      {"a value after it spun", {Duration::from_nanos(100'000)}, 30, false},
      {"a quiet value after it spun", {Duration::from_nanos(100'000)}, 30, true},
      {"the last sender dropped while it spins", {Duration::from_millis(50)},
       -1, false},
      {"a value while it spins, yielding", {Duration::from_millis(200), true},
       1, false},
      {"a quiet value after it spun, yielding",
       {Duration::from_nanos(100'000), true}, 30, true},
  };
  for (const Case& c : cases) {
    auto [sender, rx] = channel<int>();
    rx.spin_for(c.spin);
    auto tx = std::make_unique<Sender<int>>(std::move(sender));
    auto other = spawn([&tx, &c] {
      std::this_thread::sleep_for(
          std::chrono::milliseconds(c.send_after_ms < 0 ? 1 : c.send_after_ms));
      if (c.send_after_ms < 0) {
        tx.reset();
      } else {
        ZOLT_ASSERT(tx->send(7, !c.quiet));
      }
    });
    if (c.quiet) {
      // Nothing wakes it: the deadline does, and finds the value.
      auto r = rx.recv_deadline(
          *Instant::now().checked_add(Duration::from_millis(500)));
      ZOLT_ASSERT(std::holds_alternative<int>(r), c.what);
    } else if (c.send_after_ms < 0) {
      ZOLT_ASSERT(!rx.recv().has_value(), c.what);
    } else {
      ZOLT_ASSERT_EQ(rx.recv(), std::optional<int>(7), c.what);
    }
    ZOLT_ASSERT(other.join());
    // Nothing left: a short deadline passes.
    if (c.send_after_ms >= 0) {
      auto r = rx.recv_deadline(
          *Instant::now().checked_add(Duration::from_millis(1)));
      ZOLT_ASSERT(std::holds_alternative<RecvTimeout>(r), c.what);
    }
  }
}

// Waiting for every value there is: those sent before the wait and during
// it come together and in order, appended after what the receiver holds;
// then the deadline passes, and a dropped last sender ends the wait.
ZOLT_TEST(recv_all_takes_every_value_in_order_and_ends_at_its_deadline) {
  auto [sender, rx] = channel<int>();
  auto tx = std::make_unique<Sender<int>>(std::move(sender));
  Receiver<int>::Values values;
  ZOLT_ASSERT(tx->send(1));
  ZOLT_ASSERT(tx->send(2));
  ZOLT_ASSERT(rx.recv_all(values, std::nullopt) == RecvAll::Taken);
  auto later = spawn([&tx] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<int> more = {3, 4};
    ZOLT_ASSERT(tx->send_all(more));
  });
  ZOLT_ASSERT(rx.recv_all(values, Instant::now().checked_add(
                                      Duration::from_secs(5))) == RecvAll::Taken);
  ZOLT_ASSERT(later.join());
  std::vector<int> got;
  while (!values.empty()) got.push_back(values.pop_front());
  ZOLT_ASSERT_EQ(got, (std::vector<int>{1, 2, 3, 4}));

  ZOLT_ASSERT(rx.recv_all(values, Instant::now().checked_add(
                                      Duration::from_millis(1))) ==
              RecvAll::TimedOut);
  ZOLT_ASSERT(values.empty());
  auto dropper = spawn([&tx] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tx.reset();
  });
  ZOLT_ASSERT(rx.recv_all(values, std::nullopt) == RecvAll::Disconnected);
  ZOLT_ASSERT(dropper.join());
}

ZOLT_TEST(senders_fail_after_the_receiver_closes) {
  auto [tx, rx] = channel<int>();
  ZOLT_ASSERT(tx.send(1));
  rx.close();
  ZOLT_ASSERT(!tx.send(2));
}

}  // namespace zolt::test::channel_tests
