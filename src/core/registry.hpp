// Turning declarations into tests.
#ifndef ZOLT_CORE_REGISTRY_HPP_
#define ZOLT_CORE_REGISTRY_HPP_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zolt/test/registry.hpp"
#include "zolt/test/types.hpp"

namespace zolt::test {

// The test's full name from the __PRETTY_FUNCTION__ of a function declared
// next to it: its named namespaces joined with "::", then `name`.
std::string test_name_from_scope(std::string_view scope,
                                 std::string_view name);
// The same when the function's struct is named after `ident` rather than
// the name (a name given as text, a fixture's test).
std::string test_name_from_scope(std::string_view scope, std::string_view name,
                                 std::string_view ident);

TestDesc desc_from_declaration(const detail::Declaration& decl,
                               std::string_view full_name);

// A case's label is its printed value when that is at most this long.
inline constexpr std::size_t MAX_CASE_LABEL = 40;

// The labels of a table's cases, in order: each element's printed value, or
// its index when it does not print or prints longer than MAX_CASE_LABEL;
// the indexes of all when two labels would be the same.
std::vector<std::string> case_labels(const detail::CaseTable& table);
// The labels of a body's types: the types as written.
std::vector<std::string> type_labels(const detail::TypeTable& table);

// "error: two tests are named `x`: a.cpp:1:1 and b.cpp:2:1\n" for each
// pair of neighbours in `sorted` with the same name; empty when none.
std::string duplicate_names(std::span<const TestDescAndFn* const> sorted);

}  // namespace zolt::test

#endif  // ZOLT_CORE_REGISTRY_HPP_
