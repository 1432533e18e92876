/*
 * Builds the report of a failed check and ends the process with it. The constructors write the
 * heading, the caller may stream more text, and the destructor prints everything and aborts.
 */
#include "system/checks.h"

#include <cstdio>
#include <cstdlib>

namespace vozerididozirar {

void WriteStderr(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
}

FatalCheckReport::FatalCheckReport(const char* source_path, int line) {
  text_ << "\n\n#\n# Fatal error in " << source_path << ", line " << line << "\n# ";
}

FatalCheckReport::FatalCheckReport(const char* source_path, int line, const std::string& comparison)
    : FatalCheckReport(source_path, line) {
  text_ << "Check failed: " << comparison << "\n# ";
}

FatalCheckReport FatalCheckReport::ForComparison(const char* source_path, int line,
                                                 std::unique_ptr<std::string> comparison) {
  // Constructs the result in place; a temporary that was destroyed here would abort before the
  // caller could add its text.
  return {source_path, line, *comparison};
}

FatalCheckReport::~FatalCheckReport() {
  std::fflush(stdout);
  std::fflush(stderr);
  // The report goes in as an argument, so a percent sign in it is not read as a format.
  WriteStderr("%s\n#\n", text_.str().c_str());
  std::fflush(stderr);
  std::abort();
}

std::unique_ptr<std::string> BuildCheckComparisonMessageUnsigned(uint64_t first, uint64_t second,
                                                                 const char* expression) {
  return BuildCheckComparisonMessage(first, second, expression);
}

}  // namespace vozerididozirar
