#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <standin/kernel.h>
#include <standin/sound_system.h>
#include <windows.h>

#include <algorithm>
#include <functional>

#include "device/fake_engine.h"
#include "device/same_samples.h"
#include "support/log_capture.h"
#include "support/signals.h"

namespace test {

/// A query of a device or module, through a value of its own; gives the query's result.
template <typename Device, typename T>
std::function<int32_t(Device&)> Ask(int32_t (Device::*query)(T*)) {
  return [query](Device& device) {
    T value{};
    return (device.*query)(&value);
  };
}

/// A simulated machine with a device module on it. Whatever the module leaves behind fails the test.
struct Machine {
  ~Machine() {
    module.reset();
    EXPECT_THAT(standin::LiveObjects(), testing::IsEmpty());
  }

  /// Makes the module, and forgets the events of doing so.
  void Open() {
    module = OpenModule(engine);
    ASSERT_NE(module, nullptr);
    engine.TakeEvents();
  }

  bool StartPlayout() const { return module->InitPlayout() == 0 && module->StartPlayout() == 0; }
  bool StartRecording() const { return module->InitRecording() == 0 && module->StartRecording() == 0; }
  bool StartLoopback() const { return module->InitRecordfromRenderDevice(false) && module->StartRecordfromRender(); }

  /// The CPU load that the module tells after six seconds in which every 10 ms block keeps the engine busy for
  /// `capture_ms` while recording and `playout_ms` while playing (playout starts only when it has a share).
  uint16_t LoadWhileBusy(int capture_ms, int playout_ms) {
    engine.captured.on_block = [capture_ms] { Sleep(capture_ms); };
    engine.playout.on_block = [playout_ms] { Sleep(playout_ms); };
    EXPECT_TRUE(StartRecording() && (playout_ms == 0 || StartPlayout()));
    Sleep(6000);
    uint16_t load_percent = 0;
    EXPECT_EQ(module->GetCpuLoad(&load_percent), 0);
    return load_percent;
  }

  standin::SimulatedTime time;
  LogCapture log;
  standin::SoundSystem sound;
  FakeEngine engine;
  ModulePtr module;
};

/// The same with an ordinary speaker and microphone, and the module open.
struct Desktop : Machine {
  Desktop() { Open(); }

  standin::Endpoint& speaker = sound.Add(standin::Speaker(L"Speakers"));
  standin::Endpoint& microphone = sound.Add(standin::Microphone(L"Microphone"));
};

/// `signal` without the silence before and after it.
inline Pcm Trimmed(PcmView signal) {
  const auto sounds = [](int16_t sample) { return sample != 0; };
  const auto first = std::find_if(signal.begin(), signal.end(), sounds);
  return {first, std::max(first, std::find_if(signal.rbegin(), signal.rend(), sounds).base())};
}

}  // namespace test
