/*
 * Checks that the echo parameter text parser and formatter agree with each other. The tests bundle
 * the four records into one value, feed it text, and compare the whole against an expected bundle.
 * One test reads the process's own records, through a copy taken at start-up.
 */
#include "preproc/echo_params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>

namespace varadid {
namespace {

using namespace std::string_view_literals;

// The bit casts below need this to be exactly 33 four-byte values without padding; a field added
// to a record stops them compiling until the count is changed.
struct Records {
  void Parse(std::string_view text) { ParseEchoParamText(text, &eap, &apip, &edep, &acp); }
  std::string Format() const { return FormatEchoParamText(eap, apip, edep, acp); }
  bool operator==(const Records&) const = default;

  EapParams eap;
  ApipParams apip;
  EdepParams edep;
  AcpParams acp;
};

/// The process's records as the program started, before any test could parse a text into them (the records are
/// constant-initialised, so this copy sees them as they were at load).
const Records kAtStart{gEapParams, gApipParams, gEdepParams, gAcpParams};

TEST(EchoParams, EveryFieldSurvivesARoundTrip) {
  std::array<int32_t, 33> distinct;
  std::iota(distinct.begin(), distinct.end(), -1000);
  auto written = std::bit_cast<Records>(distinct);
  // Small negative integers reinterpreted as a float are NaN, which never equals itself, so the
  // comparison would fail without this.
  written.acp.cnhighbandscale = 0.25f;
  Records read;
  read.Parse(written.Format());
  EXPECT_EQ(read, written);
}

TEST(EchoParams, ReadsALooseText) {
  Records records;
  records.Parse(
      "eap->audioloudmode=5,,\r\n\teap-> audio\0loudmode = +7dB,acp->nlpoverdrive=3.9,edep->destablecnt=-2,"sv);
  // The later audioloudmode wins, +7dB reads as 7, and 3.9 is cut to 3.
  EXPECT_EQ(records, (Records{{.audioloudmode = 7}, {}, {.destablecnt = -2}, {.nlpoverdrive = 3}}));
}

TEST(EchoParams, IgnoresGarbageAndResetsOnlyTheFirstTwoRecords) {
  for (auto garbage : {""sv, ",=,=,"sv, "eap->isandroid"sv, "EAP->isandroid=5,isandroid=5"sv, "\xff\xfe=\0\x80"sv}) {
    Records records;
    records.Parse("eap->isandroid=0,apip->usemoduleaec=1,edep->rvallowoffset=9,acp->cnhighbandscale=2e1");
    // Even an empty text puts eap and apip back to their defaults, while edep and acp keep 9 and
    // 20.
    records.Parse(garbage);
    EXPECT_EQ(records, (Records{{}, {}, {.rvallowoffset = 9}, {.cnhighbandscale = 20}})) << garbage;
  }
}

TEST(EchoParams, PrintsTheRecordsOfTheProcessOnlyIntoABufferThatFits) {
  // Nothing sets the delay and suppression records up at load: every one of their fields starts at 0.
  auto at_load = std::bit_cast<Records>(std::array<int32_t, 33>{});
  at_load.eap = {};
  at_load.apip = {};
  EXPECT_EQ(kAtStart, at_load);

  const std::string text = FormatEchoParamText(gEapParams, gApipParams, gEdepParams, gAcpParams);
  EXPECT_EQ(std::ranges::count(text, '\n'), 33);
  EXPECT_TRUE(text.starts_with("eap->isandroid=1\n,eap->androidmediajni=1\n"));
  EXPECT_TRUE(text.ends_with("\n,acp->cnhighbandscale=0\n"));

  // The spare last byte shows that no terminator is written after the text.
  const std::string untouched(text.size() + 1, '#');
  std::string buffer = untouched;
  // One too short: the first call only reports the needed length, which the second call then
  // passes back in.
  auto length = static_cast<unsigned>(text.size() - 1);
  for (const std::string& expected : {untouched, text + '#'}) {
    FormatEchoParamTextToBuffer(buffer.data(), &length, gEapParams, gApipParams, gEdepParams, gAcpParams);
    EXPECT_EQ(length, text.size());
    EXPECT_EQ(buffer, expected);
  }
}

}  // namespace
}  // namespace varadid
