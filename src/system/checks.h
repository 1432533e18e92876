#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include "system/log.h"

/// Aborts the process with a report unless `condition` holds, in every build. For broken invariants, not for bad input.
/// More text may be streamed in: `RAVO_CHECK(file) << "Could not open " << name;`.
#define RAVO_CHECK(condition)                                                                                          \
  (condition) ? static_cast<void>(0)                                                                                   \
              : ::vozerididozirar::EndOfStatement() & ::vozerididozirar::FatalCheckReport(__FILE__, __LINE__).stream() \
                                                          << "Check failed: " #condition "\n# "

/// As RAVO_CHECK, and the report shows both operands. Each is evaluated once; integers compare by value, whatever
/// their signedness.
#define RAVO_CHECK_EQ(a, b) RAVO_CHECK_COMPARISON(std::equal_to<>, a, b, #a " == " #b)
#define RAVO_CHECK_NE(a, b) RAVO_CHECK_COMPARISON(std::not_equal_to<>, a, b, #a " != " #b)
#define RAVO_CHECK_LT(a, b) RAVO_CHECK_COMPARISON(std::less<>, a, b, #a " < " #b)
#define RAVO_CHECK_LE(a, b) RAVO_CHECK_COMPARISON(std::less_equal<>, a, b, #a " <= " #b)
#define RAVO_CHECK_GT(a, b) RAVO_CHECK_COMPARISON(std::greater<>, a, b, #a " > " #b)
#define RAVO_CHECK_GE(a, b) RAVO_CHECK_COMPARISON(std::greater_equal<>, a, b, #a " >= " #b)

// A `while` cannot capture the caller's `else`; its body never returns.
#define RAVO_CHECK_COMPARISON(Relation, a, b, text)                                       \
  while (auto ravo_failure = ::vozerididozirar::DescribeUnless<Relation>((a), (b), text)) \
  ::vozerididozirar::FatalCheckReport::ForComparison(__FILE__, __LINE__, std::move(ravo_failure)).stream()

namespace vozerididozirar {

void WriteStderr(const char* format, ...) RAVO_PRINTF(1, 2);

/// Collects the report of a failed check; going out of scope prints it to standard error and aborts.
class FatalCheckReport {
 public:
  FatalCheckReport(const char* source_path, int line);
  static FatalCheckReport ForComparison(const char* source_path, int line, std::unique_ptr<std::string> comparison);
  [[noreturn]] ~FatalCheckReport();

  std::ostream& stream() { return text_; }

 private:
  FatalCheckReport(const char* source_path, int line, const std::string& comparison);

  std::ostringstream text_;
};

/// "`expression` (`first` vs. `second`)".
template <typename First, typename Second>
[[gnu::cold, gnu::noinline]] std::unique_ptr<std::string> BuildCheckComparisonMessage(First first, Second second,
                                                                                      const char* expression) {
  std::ostringstream text;
  text << expression << " (" << first << " vs. " << second << ")";
  return std::make_unique<std::string>(text.str());
}

/// The one copy of the above that all checks of sizes share.
std::unique_ptr<std::string> BuildCheckComparisonMessageUnsigned(uint64_t first, uint64_t second,
                                                                 const char* expression);

/// Null when `Relation` holds between the operands, else the text for the report.
template <typename Relation, typename First, typename Second>
std::unique_ptr<std::string> DescribeUnless(const First& first, const Second& second, const char* expression) {
  if constexpr (std::is_unsigned_v<First> && std::is_unsigned_v<Second>) {
    return Relation()(first, second) ? nullptr : BuildCheckComparisonMessageUnsigned(first, second, expression);
  } else if constexpr (std::is_integral_v<First> && std::is_integral_v<Second>) {
    const int order = std::cmp_less(+first, +second) ? -1 : std::cmp_greater(+first, +second);
    return Relation()(order, 0) ? nullptr : BuildCheckComparisonMessage(+first, +second, expression);
  } else {
    return Relation()(first, second) ? nullptr : BuildCheckComparisonMessage(first, second, expression);
  }
}

}  // namespace vozerididozirar
