#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "preproc/echo_params.h"

namespace {

std::string ParseAndFormat(std::string_view text) {
  varadid::EapParams eap;
  varadid::ApipParams apip;
  varadid::EdepParams edep;
  varadid::AcpParams acp;
  ParseEchoParamText(text, &eap, &apip, &edep, &acp);
  return FormatEchoParamText(eap, apip, edep, acp);
}

}  // namespace

/// Any text must parse, and what it leaves in the records must survive being printed and parsed again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(data, data + size);
  // The keys are long to guess, so the input also serves as the value of an integer and of the float.
  for (const char* key : {"", "edep->destablecnt=", "acp->cnhighbandscale="}) {
    const std::string printed = ParseAndFormat(key + text);
    if (ParseAndFormat(printed) != printed) std::abort();
  }
  return 0;
}
