#include "diagnostics/echo_dump_files.h"

namespace varadid {
namespace {

// The labels are Chinese, in code page 936, which is what the files' readers expect.
constexpr char kCumulativeCount[] = "\xC0\xDB\xBC\xC6\xCA\xFD";
constexpr char kSearchPosition[] = "\xCB\xD1\xCB\xF7\xCE\xBB\xD6\xC3";
constexpr char kSecond[] = "\xC3\xEB";
constexpr char kDifference[] = "\xB2\xEE\xD2\xEC\xB6\xC8";
constexpr char kFrameOf4Ms[] = "4ms\xD6\xA1";
constexpr char kAmplitude[] = "\xD5\xF1\xB7\xF9";
constexpr char kFrequency[] = "\xC6\xB5\xC2\xCA";
constexpr char kSmoothedAmplitude[] = "\xD5\xF1\xB7\xF9\x31\x2F\x36\x30\xC6\xBD\xBB\xAC";
constexpr char kFeatureBit[] = "\xCC\xD8\xD5\xF7\x62\x69\x74";
constexpr char kMagnitude[] = "\xB7\xF9\xB6\xC8";
constexpr char kFilterIndex[] = "wf\xCF\xC2\xB1\xEA";
constexpr char kPhase[] = "\xCF\xE0\xCE\xBB";

struct DumpFile {
  const char* name;
  const char* labels[3];
};

constexpr DumpFile kDumpFiles[] = {
    {"delayhistogram.jdf", {kSecond, kSearchPosition, kCumulativeCount}},
    {"delaysimilar.jdf", {kFrameOf4Ms, kSearchPosition, kDifference}},
    {"delaysimsmooth.jdf", {kFrameOf4Ms, kSearchPosition, kDifference}},
    {"delayfarfreq.jdf", {kFrameOf4Ms, kFrequency, kAmplitude}},
    {"delayfaravgfreq.jdf", {kFrameOf4Ms, kFrequency, kSmoothedAmplitude}},
    {"delayfareig.jdf", {kFrameOf4Ms, kFrequency, kFeatureBit}},
    {"delaynearfreq.jdf", {kFrameOf4Ms, kFrequency, kAmplitude}},
    {"delaynearavgfreq.jdf", {kFrameOf4Ms, kFrequency, kSmoothedAmplitude}},
    {"delayneareig.jdf", {kFrameOf4Ms, kFrequency, kFeatureBit}},
    {"firwfbufmag.jdf", {kFrameOf4Ms, kFilterIndex, kMagnitude}},
    {"firwfbufphase.jdf", {kFrameOf4Ms, kFilterIndex, kPhase}},
    {"delayoutfreq.jdf", {kFrameOf4Ms, kFrequency, kAmplitude}},
    {"delayoutphase.jdf", {kFrameOf4Ms, kFrequency, kAmplitude}},
};

}  // namespace

void AddEchoDumpFiles(JdfRegistry& registry) {
  for (const auto& [name, labels] : kDumpFiles) registry.AddFile(name, labels[0], labels[1], labels[2]);
}

}  // namespace varadid
