#include "common/command_line.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace example {

bool CommandLine::TakeFlag(const std::string& name) { return std::erase(arguments_, name) > 0; }

std::string CommandLine::TakeText(const std::string& name, const std::string& fallback) {
  const auto option = std::find(arguments_.begin(), arguments_.end(), name);
  if (option == arguments_.end()) return fallback;
  if (option + 1 == arguments_.end() || option[1].empty()) throw Failure(name + " needs a value");
  std::string value = option[1];
  arguments_.erase(option, option + 2);
  return value;
}

int CommandLine::TakeNumber(const std::string& name, int fallback, int lowest, int highest) {
  const std::string text = TakeText(name, std::to_string(fallback));
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || *end != '\0' || number < lowest || number > highest) {
    throw Failure(name + " takes a number from " + std::to_string(lowest) + " to " + std::to_string(highest));
  }
  return number;
}

std::string CommandLine::TakeOperand(const std::string& usage) {
  if (arguments_.empty() || arguments_.front().starts_with("--")) throw Failure("usage: " + usage);
  std::string operand = arguments_.front();
  arguments_.erase(arguments_.begin());
  return operand;
}

void CommandLine::ExpectEnd(const std::string& usage) const {
  if (!arguments_.empty()) throw Failure("unexpected '" + arguments_.front() + "'; usage: " + usage);
}

int Run(const char* program, int argc, char** argv, void (*body)(CommandLine)) {
  try {
    body(CommandLine(argc, argv));
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s: %s\n", program, failure.what());
    return 1;
  }
}

}  // namespace example
