#include "config/options.hpp"

#include "platform/io.hpp"

namespace zolt::test {

// With output left uncaptured, tests write straight to the terminal between
// the harness's own text, so colour is not turned on by itself.
bool TestOpts::use_color() const {
  switch (color) {
    case ColorConfig::Auto:
      return !nocapture && stdout_is_terminal();
    case ColorConfig::Always:
      return true;
    case ColorConfig::Never:
      return false;
  }
  return false;
}

}  // namespace zolt::test
