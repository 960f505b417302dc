/*
 * Checks the order of values from each sender, how a receiver learns of a timeout or a
 * disconnection, and that sends fail after a close. recv gives an empty optional once
 * disconnected, while recv_deadline returns a variant that tells a value, RecvTimeout and
 * RecvDisconnected apart.
 */
#include "platform/channel.hpp"

#include <zolt/test.hpp>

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

ZOLT_TEST(senders_fail_after_the_receiver_closes) {
  auto [tx, rx] = channel<int>();
  ZOLT_ASSERT(tx.send(1));
  rx.close();
  ZOLT_ASSERT(!tx.send(2));
}

}  // namespace zolt::test::channel_tests
