#pragma once

#include <string>

namespace varadid {

/// The folder for log files that the latest CreateAudioEngine named; empty for none. Any thread may call.
void SetLogFolder(const char* folder);
std::string GetLogFolder();

}  // namespace varadid
