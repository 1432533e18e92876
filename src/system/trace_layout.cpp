#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <cstdio>
#include <span>

#include "system/text.h"
#include "system/trace_file.h"

namespace vozerididozirar {
namespace {

struct Label {
  int32_t number;
  const char* text;
};

constexpr Label kLevelFields[] = {
    {kTraceStateInfo, "STATEINFO ; "}, {kTraceWarning, "WARNING   ; "},   {kTraceError, "ERROR     ; "},
    {kTraceCritical, "CRITICAL  ; "},  {kTraceApiCall, "APICALL   ; "},   {kTraceModuleCall, "MODULECALL; "},
    {kTraceMemory, "MEMORY    ; "},    {kTraceTimer, "TIMER     ; "},     {kTraceStream, "STREAM    ; "},
    {kTraceDebug, "DEBUG     ; "},     {kTraceDebugInfo, "DEBUGINFO ; "}, {kTraceBrief, "            "},
};

constexpr Label kModuleNames[] = {
    {1, "VOICE"},         {2, "VIDEO"},         {3, "UTILITY"},     {4, "RTP/RTCP"},      {5, "TRANSPORT"},
    {6, "SRTP"},          {7, "AUDIO CODING"},  {8, "AUDIO MIX/S"}, {9, "AUDIO MIX/C"},   {10, "FILE"},
    {11, "AUDIO PROC"},   {16, "VIDEO CODING"}, {17, "VIDEO MIX"},  {18, "AUDIO DEVICE"}, {20, "VIDEO RENDER"},
    {21, "VIDEO CAPTUR"}, {23, "BWE RBE"},
};

const char* FindLabel(std::span<const Label> labels, int32_t number, const char* otherwise) {
  const auto label = std::ranges::find(labels, number, &Label::number);
  return label == labels.end() ? otherwise : label->text;
}

using Field = std::array<char, 48>;

Field ModuleField(TraceModule module, int32_t id) {
  Field field;
  const char* const name = FindLabel(kModuleNames, module, nullptr);
  if (!name) {
    std::snprintf(field.data(), field.size(), "%25s", "");
  } else if (id == -1) {
    std::snprintf(field.data(), field.size(), "%12s:%11d;", name, id);
  } else {
    std::snprintf(field.data(), field.size(), "%12s:%5d %5d;", name, id >> 16, id & 0xFFFF);
  }
  return field;
}

}  // namespace

TraceWindows::Line TraceWindows::Format(TraceLevel level, TraceModule module, int32_t id, const char* text) {
  constexpr int kMostLength = 1022;
  Line line{.level = level, .length = 0, .text = {}};
  const int wanted = std::snprintf(line.text.data(), kMostLength, "%s%s%s%10u; %s", FindLabel(kLevelFields, level, ""),
                                   TimeField(level).c_str(), ModuleField(module, id).data(),
                                   static_cast<uint32_t>(GetCurrentThreadId()), text ? text : "");
  line.length = static_cast<uint16_t>(std::clamp(wanted, 0, kMostLength - 1) + 1);
  return line;
}

std::string TraceWindows::DateLine() {
  previous_tick_ms_ = previous_api_tick_ms_ = timeGetTime();
  SYSTEMTIME now;
  GetLocalTime(&now);
  constexpr int kCapacity = 64;
  std::array<WCHAR, kCapacity> date{};
  std::array<WCHAR, kCapacity> time{};
  GetDateFormatW(LOCALE_SYSTEM_DEFAULT, 0, &now, L"MMM dd yyyy", date.data(), kCapacity);
  GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, 0, &now, L"HH':'mm':'ss", time.data(), kCapacity);
  return "Local Date: " + WideToUtf8(date.data()) + " Local Time: " + WideToUtf8(time.data());
}

std::string TraceWindows::TimeField(TraceLevel level) {
  // A difference this large means that another thread stored a later tick first.
  constexpr uint32_t kOutOfOrderMs = 0x10000000;
  constexpr uint32_t kMostShownMs = 99'999;
  const uint32_t tick_ms = timeGetTime();
  uint32_t delta_ms = tick_ms - (level == kTraceApiCall ? previous_api_tick_ms_ : previous_tick_ms_).exchange(tick_ms);
  if (tick_ms == 0 || delta_ms >= kOutOfOrderMs) delta_ms = 0;

  SYSTEMTIME now;
  GetSystemTime(&now);
  Field field;
  std::snprintf(field.data(), field.size(), "(%2u:%2u:%2u:%3u |%5u) ", now.wHour, now.wMinute, now.wSecond,
                now.wMilliseconds, std::min(delta_ms, kMostShownMs));
  return field.data();
}

}  // namespace vozerididozirar
