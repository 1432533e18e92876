#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace example {

/// Ends the program with one line.
using Failure = std::runtime_error;

/// Hands out each argument once. Take the options first; whatever nobody takes is an error.
class CommandLine {
 public:
  CommandLine(int argc, char** argv) : arguments_(argv + 1, argv + argc) {}

  bool TakeFlag(const std::string& name);
  std::string TakeText(const std::string& name, const std::string& fallback);
  int TakeNumber(const std::string& name, int fallback, int lowest, int highest);
  /// The first argument that is left, which must be there.
  std::string TakeOperand(const std::string& usage);
  void ExpectEnd(const std::string& usage) const;

 private:
  std::vector<std::string> arguments_;
};

/// The body of main(): gives the exit status.
int Run(const char* program, int argc, char** argv, void (*body)(CommandLine));

}  // namespace example
