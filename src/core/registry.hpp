// Turning declarations into tests.
#ifndef ZOLT_CORE_REGISTRY_HPP_
#define ZOLT_CORE_REGISTRY_HPP_

#include <string>
#include <string_view>

#include "zolt/test/registry.hpp"
#include "zolt/test/types.hpp"

namespace zolt::test {

// The test's full name from the __PRETTY_FUNCTION__ of a function declared
// next to it: its named namespaces joined with "::", then `name`.
std::string test_name_from_scope(std::string_view scope,
                                 std::string_view name);

TestDesc desc_from_declaration(const detail::Declaration& decl,
                        std::string_view full_name);

}  // namespace zolt::test

#endif  // ZOLT_CORE_REGISTRY_HPP_
