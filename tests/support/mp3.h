#pragma once

#include <string>

#include "support/files.h"

namespace test {

/// The stream that the `lame` encoder makes of `wav`, at the same rate, with further command-line `options`.
std::string EncodeMp3(const Wav& wav, const std::string& options = "");

}  // namespace test
