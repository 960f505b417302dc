// The out-of-line half of panics and assertions.
#include <charconv>
#include <cstdio>
#include <limits>
#include <cstring>
#include <sstream>
#include <string>

#include "platform/panic.hpp"
#include "platform/text.hpp"
#include "zolt/test/panic.hpp"

namespace zolt::test {

TextRef::TextRef(const char* s) noexcept
    : data_(s), size_(s != nullptr ? std::strlen(s) : 0) {}

void panic(TextRef message, Location where) {
  panic_at(std::string(message.data() != nullptr ? message.data() : "",
                       message.size()),
           where);
}

namespace detail {

namespace {

// Renders assertion values the way the failure report shows them.
class ValueTextImpl final : public ValueText {
 public:
  void put(bool v) override { text_ += v ? "true" : "false"; }
  void put(char v) override { put_char(static_cast<unsigned char>(v)); }
  void put(signed char v) override { put(static_cast<long long>(v)); }
  void put(unsigned char v) override {
    put(static_cast<unsigned long long>(v));
  }
  void put(long long v) override { text_ += std::to_string(v); }
  void put(unsigned long long v) override { text_ += std::to_string(v); }
  void put(long double v) override { put_stream(v); }
  void put(double v) override {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    text_.append(buf, r.ptr);
  }
  void put(float v) override { put_stream(v); }
  void put_text(TextRef v) override {
    text_ += quoted(std::string_view(v.data(), v.size()));
  }
  void put_pointer(const void* v) override {
    if (v == nullptr) {
      text_ += "nullptr";
      return;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", v);
    text_ += buf;
  }
  void put_null() override { text_ += "nullptr"; }
  void put_unprintable(std::size_t size) override {
    text_ += "<" + std::to_string(size) + "-byte value without operator<<>";
  }
  std::ostream& stream() override {
    stream_.str({});
    stream_.clear();
    streaming_ = true;
    return stream_;
  }

  std::string take() {
    if (streaming_) {
      text_ += stream_.str();
      streaming_ = false;
    }
    return std::move(text_);
  }
  void reset() {
    text_.clear();
    streaming_ = false;
  }

 private:
  template <class T>
  void put_stream(T v) {
    std::ostringstream os;
    os.precision(std::numeric_limits<T>::max_digits10);
    os << v;
    text_ += os.str();
  }
  void put_char(unsigned char c) {
    std::string s(1, static_cast<char>(c));
    std::string q = quoted(s);
    text_ += '\'' + q.substr(1, q.size() - 2) + '\'';
  }
  std::string text_;
  std::ostringstream stream_;
  bool streaming_ = false;
};

struct CompareState {
  ValueTextImpl left;
  ValueTextImpl right;
  std::string left_text;
};

CompareState& compare_state() {
  thread_local CompareState st;
  return st;
}

std::string with_message(std::string head, TextRef message) {
  if (message.present()) {
    head += ": ";
    head.append(message.data(), message.size());
  }
  return head;
}

}  // namespace

ValueText& begin_compare_failure() {
  CompareState& st = compare_state();
  st.left.reset();
  st.right.reset();
  return st.left;
}

ValueText& next_compare_value() {
  CompareState& st = compare_state();
  st.left_text = st.left.take();
  return st.right;
}

void finish_compare_failure(const char* op, const char* left_expr,
                            const char* right_expr, Location where,
                            TextRef message) {
  CompareState& st = compare_state();
  std::string text = "assertion `";
  text += left_expr;
  text += ' ';
  text += op;
  text += ' ';
  text += right_expr;
  text += "` failed";
  text = with_message(std::move(text), message);
  text += "\n  left: " + st.left_text;
  text += "\n right: " + st.right.take();
  panic_at(std::move(text), where);
}

void assert_failed(const char* expr, Location where, TextRef message) {
  panic_at(with_message(std::string("assertion failed: ") + expr, message),
           where);
}

}  // namespace detail
}  // namespace zolt::test
