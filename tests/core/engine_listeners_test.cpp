// The engine's listeners: each told once of every event, in the order they came, and not after they have gone.

#include <gmock/gmock.h>

#include "core/engine_notify_mgr.h"
#include "support/clients.h"
#include "support/log_capture.h"

namespace test {
namespace {

using namespace varadid;
using testing::ElementsAre;

TEST(EngineListeners, EachIsToldOnceOfEveryEventByItsOperation) {
  const LogCapture log;
  CAudioEngineNotifyMgr listeners;
  EventLog first, second;
  listeners.AddAudioEngineNotify(&first);
  listeners.AddAudioEngineNotify(&second);
  // A listener that is already in the list is not added again, so the size logged stays 2 and each
  // event reaches it once.
  listeners.AddAudioEngineNotify(&first);
  EXPECT_TRUE(log.Contains("has been added in CAudioEngineNotifyMgr , CAudioEngineNotifyMgr size=2"));

  // Seven events leave five entries: for event 2 the state is a flag, so 5 begins a call and 0
  // ends it; 12 gives "refreshed", while 7 and 6 leave nothing in the log.
  for (const auto& [event, state] : {std::pair{0, 4}, {1, 3}, {2, 5}, {2, 0}, {7, 1}, {12, 1}, {6, 1}}) {
    listeners.NotifyAllAudioEngineNotify(event, state);
  }
  for (EventLog* listener : {&first, &second}) {
    EXPECT_THAT(listener->events.Take(),
                ElementsAre("recording 4", "playout 3", "call begins", "call ends", "refreshed"));
  }
  EXPECT_TRUE(log.Contains("AudioEngine notify: 7, state: 1"));

  listeners.RemoveAudioEngineNotify(&first);
  // Removing a listener that has already gone does nothing, and the other one stays.
  listeners.RemoveAudioEngineNotify(&first);
  listeners.NotifyAllAudioEngineNotify(12, 1);
  EXPECT_THAT(first.events.Take(), ElementsAre());
  EXPECT_THAT(second.events.Take(), ElementsAre("refreshed"));
  EXPECT_FALSE(listeners.IsEmpty());

  listeners.RemoveAudioEngineNotify(&second);
  EXPECT_TRUE(listeners.IsEmpty());
  listeners.NotifyAllAudioEngineNotify(12, 1);
  EXPECT_THAT(second.events.Take(), ElementsAre());
  // The log covers the whole test, so a count of one means that only the event sent to the empty
  // list was skipped.
  EXPECT_EQ(log.Count("AudioEngine no need to notify"), 1);
  listeners.AddAudioEngineNotify(&second);
  EXPECT_FALSE(listeners.IsEmpty());
}

// A listener may change the list from its call: one it removes there is not called any more.
TEST(EngineListeners, OneRemovedDuringAnEventIsNotCalled) {
  CAudioEngineNotifyMgr listeners;
  EventLog later;
  struct Remover final : IAudioEngineNotify {
    // This runs inside the notify call, so the list changes while it is being walked.
    void OnRecordingDeviceState(int) override { listeners->RemoveAudioEngineNotify(other); }
    void OnPlayoutDeviceState(int) override {}
    void OnPhoneCallState(bool) override {}
    void OnEngineEvent6() override {}
    void OnAudioDeviceRefreshed() override {}
    CAudioEngineNotifyMgr* listeners = nullptr;
    IAudioEngineNotify* other = nullptr;
  } remover;
  remover.listeners = &listeners;
  remover.other = &later;
  // Listeners are called in the order they were added: the remover has to come first, or the other
  // would have its event before the removal.
  listeners.AddAudioEngineNotify(&remover);
  listeners.AddAudioEngineNotify(&later);
  listeners.NotifyAllAudioEngineNotify(0, 0);
  EXPECT_THAT(later.events.Take(), ElementsAre());
}

}  // namespace
}  // namespace test
