/*
 * Reports a phone call by hand during a running VOIP scenario, and follows the device streams and
 * the listener's events through its beginning and end.
 */
#include "core/audio_core.h"
#include "support/engine_fixture.h"

namespace test {
namespace {

using PhoneCall = EngineFixture;

// Windows never reports one, so only a test can.
TEST_F(PhoneCall, TakesTheDevicesAndGivesTheScenarioBack) {
  EventLog log;
  engine_->Start(varadid::kFeatureCommon);
  engine_->Start(varadid::kFeatureVOIP);
  Sleep(200);
  engine_->AddAudioEngineNotify(&log);
  for (const bool in_call : {true, false}) {
    varadid::CAudioCore::Instance()->OnReceivePhoneCall(in_call);
    Sleep(300);
    EXPECT_EQ(engine_->IsInPhoneCall(), in_call);
    EXPECT_EQ(microphone_.running_streams() + speaker_.running_streams(), in_call ? 0 : 2);
    EXPECT_THAT(log.events.Take(), testing::Contains(in_call ? "call begins" : "call ends"));
  }
  // VOIP was started over the common feature, so a return to the wrong one would show here.
  EXPECT_EQ(GetAudioEngineFeature(), varadid::kFeatureVOIP);
  engine_->RemoveAudioEngineNotify(&log);
}

}  // namespace
}  // namespace test
