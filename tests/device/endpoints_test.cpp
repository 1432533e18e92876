// Finding, selecting and controlling endpoints, and hearing of their changes.
#include <objbase.h>
#include <standin/desktop.h>

#include "device/audio_device_endpoint_callback.h"
#include "device/core_audio/endpoint.h"
#include "device/core_audio/endpoint_selector.h"
#include "device/core_audio/notification_client.h"
#include "device/machine.h"
#include "system/text.h"

namespace test {
namespace {

using namespace vozerididozirar;
using standin::EndpointState;
using standin::Role;
using standin::ScopedFault;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Pair;

// Drives the device module and its notification client against simulated endpoints, from creating
// the module to listing, selecting, streaming, volume and boost. A test adds or changes endpoints
// on a Machine or Desktop, makes its calls, then checks return codes, the state of the endpoints,
// the log and the events that the fake engine recorded. TakeEvents empties that record, so each
// check sees what happened since the one before. ScopedFault makes a named system call fail while
// it is in scope, which is why many checks sit in blocks of their own.
std::pair<std::string, std::string> PlayoutName(AudioDeviceModule& module, uint16_t index) {
  // Non-zero filler makes bytes that the call left alone visible: after a short name, the last
  // byte would still be 'x'.
  std::vector<char> name(kDeviceTextBytes, 'x');
  std::vector<char> id(kDeviceTextBytes, 'x');
  // A refusal becomes an ordinary pair, so that tests can match it like a name.
  if (module.GetPlayoutDeviceName(index, name.data(), id.data()) != 0) return {"refused", ""};
  // Both fields are zeroed before they are filled.
  EXPECT_EQ(name.back() + id.back(), 0);
  return {name.data(), id.data()};
}

TEST(Module, NeedsCoreAudioWithAWorkingSpeakerOrNone) {
  Machine machine;
  // Makes a new module for each check, because support is decided when the module is created. The
  // layer starts as the dummy one, so a call that writes nothing cannot pass.
  const auto runs_on_core_audio = [] {
    AudioLayer layer = kDummyAudio;
    const ModulePtr module = NewModule();
    return module && module->GetActiveAudioLayer(&layer) == 0 && layer == kWindowsCoreAudio;
  };
  // The machine has no endpoints yet: having no speaker at all does not rule out Core Audio.
  EXPECT_TRUE(runs_on_core_audio());
  {
    // The last two arguments are how many calls to let through and how many to fail, so here the
    // first call fails and later ones work.
    const standin::ScopedFault no_com("CoInitializeEx", E_FAIL, 0, 1);
    EXPECT_FALSE(runs_on_core_audio());
  }

  // At 6.0 the third number decides: 0 is refused and 1 accepted. The last row has 0 as well, but
  // its fourth field is set and it is accepted.
  const std::pair<standin::SystemVersion, bool> versions[] = {
      {{5, 1, 3}, false}, {{6, 0, 0}, false}, {{6, 0, 1}, true}, {{6, 1, 0}, true}, {{6, 0, 0, true}, true}};
  for (const auto& [version, supported] : versions) {
    const standin::ScopedSystemVersion system(version);
    EXPECT_EQ(runs_on_core_audio(), supported) << version.major_version << "." << version.minor_version;
  }

  // The same unusable format is tried on a microphone, where it does no harm, and then on a
  // speaker, where it rules out Core Audio.
  const standin::Format unusable{48000, 2, 24};
  machine.sound.Add({.flow = standin::Flow::kCapture, .name = L"Broken", .mix_format = unusable});
  EXPECT_TRUE(runs_on_core_audio());
  machine.sound.Add({.name = L"Broken", .mix_format = unusable});
  EXPECT_FALSE(runs_on_core_audio());
  // One working speaker is enough, even with the broken one still present.
  machine.sound.Add(standin::Speaker(L"Speakers"));
  EXPECT_TRUE(runs_on_core_audio());

  // A layer that cannot be provided gives a null module, not a fallback to another layer.
  EXPECT_EQ(NewModule(kLinuxAlsaAudio), nullptr);
  EXPECT_EQ(NewModule(static_cast<AudioLayer>(17)), nullptr);
  EXPECT_THAT(machine.log.Text(), HasSubstr("output: INVALID"));
}

// Walks one module from before Init to after it. Without Init the calls are refused, except
// Terminate, which answers 0 with nothing to end.
TEST(Module, RefusesUntilInitialisedAndChecksItsArguments) {
  Desktop desktop;
  const ModulePtr module = NewModule();
  // An arbitrary mark: a refused query must leave the caller's value as it was.
  uint32_t volume = 77;
  EXPECT_EQ(module->GetPlayoutDeviceCount(), -1);
  EXPECT_EQ(module->GetPlayoutDeviceMap(), nullptr);
  EXPECT_EQ(module->SetPlayoutDevice(kDefaultDevice), -1);
  EXPECT_FALSE(module->SetPlayBackModeOn(true));
  EXPECT_EQ(module->Terminate(), 0);

  ASSERT_EQ(module->Init(), 0);
  // No stream has a format before it is initialised.
  uint32_t recording_hz = 1, playout_hz = 1;
  EXPECT_EQ(module->GetRecordingSampleRate(&recording_hz), 0);
  EXPECT_EQ(module->GetPlayoutSampleRate(&playout_hz), 0);
  // Both started at 1, so a sum of 0 shows that each was overwritten.
  EXPECT_EQ(recording_hz + playout_hz, 0);
  // Init selects no endpoint, so there is still no volume to read.
  EXPECT_EQ(module->GetSpeakerVolume(&volume), -1);
  EXPECT_EQ(module->MaxMicrophoneVolume(&volume), -1);
  EXPECT_EQ(volume, 77);
  EXPECT_EQ(module->StartPlayout(), -1);
  EXPECT_FALSE(module->StartRecordfromRender());
  EXPECT_EQ(module->SetRecordingSampleRate(16000), -1);
  EXPECT_EQ(module->SetPlayoutDevice(nullptr), -1);
  // The refusals so far leave the last error at 0; the null name buffer below sets it to 1.
  EXPECT_EQ(module->GetLastErrorCode(), 0);
  EXPECT_EQ(module->GetPlayoutDeviceName(0, nullptr, nullptr), -1);
  EXPECT_EQ(module->GetLastErrorCode(), 1);

  // Process is due every 1000 ms. After 1200 ms it is late by 200, hence -200, and calling it
  // starts a full interval again. The exact comparison relies on Sleep advancing the module's
  // clock by just the time asked for.
  Sleep(1200);
  EXPECT_EQ(module->TimeUntilNextProcess(), -200);
  module->Process();
  EXPECT_EQ(module->TimeUntilNextProcess(), 1000);
}

// Buffer size, stereo and device are all fixed once playout has been set up; later attempts are
// refused instead of being deferred.
TEST(Module, PlayoutIsConfiguredOnlyWhileItIsNotInitialised) {
  Desktop desktop;
  AudioDeviceModule& module = *desktop.module;
  PlayoutBufferType type = kAdaptivePlayoutBuffer;
  uint16_t size_ms = 0;
  // The limits of a fixed buffer are inclusive: 10 and 250 ms are accepted, 9 and 251 are not.
  for (const auto& [size, result] : {std::pair{9, -1}, {10, 0}, {250, 0}, {251, -1}}) {
    EXPECT_EQ(module.ConfigurePlayoutBuffer(kFixedPlayoutBuffer, size), result) << size;
  }
  // The refused 251 has not replaced the 250 accepted before it.
  module.GetPlayoutBufferConfig(&type, &size_ms);
  EXPECT_THAT(std::pair(type, size_ms), Pair(kFixedPlayoutBuffer, 250));

  // An adaptive buffer takes a size of 0, which lies outside the range of a fixed one. The size
  // read back later is measured from the stream.
  EXPECT_EQ(module.ConfigurePlayoutBuffer(kAdaptivePlayoutBuffer, 0), 0);
  ASSERT_TRUE(desktop.StartPlayout());
  module.GetPlayoutBufferConfig(&type, &size_ms);
  // The 50 ms of silence that the stream starts with, one period and the stream's latency, which the stand-in reports
  // as 3 ms.
  EXPECT_THAT(std::pair(type, size_ms), Pair(kAdaptivePlayoutBuffer, 50 + 10 + 3));
  EXPECT_EQ(module.ConfigurePlayoutBuffer(kFixedPlayoutBuffer, 80), -1);
  EXPECT_EQ(module.EnableStereoPlayout(false), -1);
  EXPECT_EQ(module.SetPlayoutDevice(uint16_t{0}), -1);
}

TEST(Endpoints, ListsTheActiveOnesWithNamesInUtf8) {
  Machine machine;
  // The ids run against the order of adding, so that a list in order of index can be told from a
  // map sorted by id.
  machine.sound.Add({.name = L"扬声器", .id = L"c"});
  machine.sound.Add({.name = L"Disabled", .id = L"d", .state = EndpointState::kDisabled});
  machine.sound.Add({.name = std::wstring(300, L'声'), .id = L"b"});
  machine.sound.Add({.name = L"Headset", .id = L"a"}).MakeDefault(Role::kCommunications);
  machine.Open();
  AudioDeviceModule& module = *machine.module;

  // Each of these characters takes three bytes in UTF-8. 127 / 3 gives 42 whole characters, or 126
  // bytes, so the long name must be cut between characters and not inside one.
  std::string cut_name;
  for (int i = 0; i < 127 / 3; ++i) cut_name += "声";
  EXPECT_EQ(module.GetPlayoutDeviceCount(), 3);
  EXPECT_THAT(PlayoutName(module, 0), Pair("扬声器", "c"));
  EXPECT_THAT(PlayoutName(module, 1), Pair(cut_name, "b"));
  // Four endpoints were added but the disabled one is not counted, so the valid indices are 0 to
  // 2.
  EXPECT_THAT(PlayoutName(module, 3), Pair("refused", ""));
  EXPECT_THAT(PlayoutName(module, kDefaultCommunicationIndex), Pair("Headset", "a"));
  // The map keeps the full wide name of 300 characters; the cut applies to the fixed UTF-8 field.
  EXPECT_THAT(module.GetPlayoutDeviceMap()->Snapshot(),
              ElementsAre(Pair(L"a", L"Headset"), Pair(L"b", std::wstring(300, L'声')), Pair(L"c", L"扬声器")));
  EXPECT_THAT(machine.log.Text(), HasSubstr("friendly name: \"扬声器\""));
  EXPECT_EQ(machine.log.Count("WideCharToMultiByte(CP_UTF8) failed with error code"), 1) << "only the long name";

  char name[kDeviceTextBytes];
  // An empty list counts 0, which is not an error, but asking it for the name of a default is
  // refused.
  EXPECT_EQ(module.GetRecordingDeviceCount(), 0);
  EXPECT_EQ(module.GetRecordingDeviceName(kDefaultCommunicationIndex, name, nullptr), -1);
  // When the name cannot be read, the call still succeeds with a placeholder and the right id.
  const ScopedFault fault("IPropertyStore::GetValue", E_FAIL);
  EXPECT_THAT(PlayoutName(module, 0), Pair("<Device not available>", "c"));
}

TEST(Endpoints, TheStartingLogDescribesEachEndpointThatIsThere) {
  Machine machine;
  machine.sound.Add({.name = L"Active", .id = L"a"});
  machine.sound.Add({.name = L"Disabled", .id = L"d", .state = EndpointState::kDisabled});
  machine.sound.Add({.name = L"Unplugged", .id = L"u", .state = EndpointState::kUnplugged});
  machine.sound.Add({.name = L"Gone", .id = L"g", .state = EndpointState::kNotPresent});
  machine.Open();
  // The module's own device, not the one that the support test makes and ends.
  const auto count = [&](const std::string& text) { return machine.log.Count(text + "[4096, 18, 1]"); };
  // The count takes in active, disabled and unplugged endpoints, which makes 3; the one that is
  // not present is left out.
  EXPECT_EQ(count("#rendering endpoint devices (counting all): 3"), 1);
  EXPECT_EQ(count("#capturing endpoint devices (counting all): 0"), 1);
  EXPECT_EQ(count("friendly name: \"Gone\""), 0);
  EXPECT_EQ(count("state (0x1)  : *ACTIVE*"), 1);
  EXPECT_EQ(count("state (0x2)  : DISABLED"), 1);
  EXPECT_EQ(count("state (0x8)  : UNPLUGGED"), 1);
  EXPECT_EQ(count("#channels    : 2"), 1) << "only an active endpoint's volume is described";
  // The mask 0x3 has two bits set, and each gets a line of its own.
  EXPECT_EQ(count("hwmask (0x3) : HARDWARE_SUPPORT_VOLUME"), 1);
  EXPECT_EQ(count("hwmask (0x3) : HARDWARE_SUPPORT_MUTE"), 1);
  EXPECT_EQ(machine.log.Count("HARDWARE_SUPPORT_METER"), 0);
  EXPECT_EQ(machine.log.Count("Error when logging device information"), 0);
  // The map is narrower than the log: it holds the active endpoint alone.
  EXPECT_THAT(machine.module->GetPlayoutDeviceMap()->Snapshot(), ElementsAre(Pair(L"a", L"Active")));
}

// A query that fails while the starting log describes an endpoint is noted, and the log goes on with the next one.
TEST(Endpoints, AFailureWhileDescribingAnEndpointIsNoted) {
  Machine machine;
  machine.sound.Add({.name = L"First", .id = L"a"});
  machine.sound.Add({.name = L"Second", .id = L"b"});
  machine.Open();
  AudioDeviceModule& module = *machine.module;
  // The module's own device, not the one that the support test makes and ends.
  const auto count = [&](const std::string& text) { return machine.log.Count(text + "[4096, 18, 1]"); };
  // Each of these calls is met while an endpoint is being described, so each is a different place
  // for the description to break off.
  for (const char* call : {"IMMDeviceCollection::Item", "IMMDevice::GetId", "IMMDevice::OpenPropertyStore",
                           "IPropertyStore::GetValue", "IMMDevice::GetState", "IMMDevice::Activate",
                           "IAudioEndpointVolume::QueryHardwareSupport", "IAudioEndpointVolume::GetChannelCount",
                           "IAudioEndpointVolume::GetVolumeRange", "IAudioEndpointVolume::GetVolumeStepInfo"}) {
    // Init writes the starting log, so the module must be terminated for it to be written again.
    ASSERT_EQ(module.Terminate(), 0);
    // The log keeps growing across the loop, so the counts taken here are subtracted from those
    // after Init.
    const int errors = count("Error when logging device information");
    const int seconds = count("friendly name: \"Second\"");
    {
      // Failing one call hits the first endpoint and leaves the second to be described in full.
      const ScopedFault fault(call, E_FAIL, 0, 1);
      ASSERT_EQ(module.Init(), 0);
      // Shows that the fault was really met; otherwise the test could pass without a failure.
      EXPECT_EQ(fault.Hits(), 1) << call;
    }
    EXPECT_EQ(count("Error when logging device information") - errors, 1) << call;
    EXPECT_EQ(count("friendly name: \"Second\"") - seconds, 1) << call;
  }
}

// Adds one endpoint without a hardware volume and one with it, and checks that the range and step
// lines belong to the second.
TEST(Endpoints, AVolumeSetInSoftwareHasNoRangeToDescribe) {
  Machine machine;
  machine.sound.Add({.name = L"Software", .id = L"s", .hardware_volume = false});
  machine.sound.Add({.name = L"Hardware", .id = L"h"});
  machine.Open();
  // The module's own device, not the one that the support test makes and ends.
  const auto count = [&](const std::string& text) {
    // Text and device tag may be apart on the line here, so a label can be counted without the
    // value that follows it.
    return std::ranges::count_if(machine.log.Lines(), [&](const std::string& line) {
      return line.find(text) != std::string::npos && line.ends_with("[4096, 18, 1]");
    });
  };
  // 0x2 is the mute bit without the volume bit, which is how the software endpoint shows up.
  EXPECT_EQ(count("hwmask (0x2) : HARDWARE_SUPPORT_MUTE"), 1);
  EXPECT_EQ(count("HARDWARE_SUPPORT_VOLUME"), 1);
  EXPECT_EQ(count("#channels    : 2"), 2);
  // Each endpoint's lines follow its name, in the list of the speakers.
  std::vector<std::string> described;
  // Collects the marks in the order in which they were logged and stops at the heading of the
  // capture list.
  for (const std::string& line : machine.log.Lines()) {
    if (!line.ends_with("[4096, 18, 1]")) continue;
    if (line.find("#capturing endpoint devices") != std::string::npos) break;
    for (const char* text :
         {"friendly name: \"Software\"", "friendly name: \"Hardware\"", "volume range : ", "volume steps : "}) {
      if (line.find(text) != std::string::npos) described.emplace_back(text);
    }
  }
  // Had the software endpoint been given a range, those lines would stand between the two names.
  EXPECT_THAT(described, ElementsAre("friendly name: \"Software\"", "friendly name: \"Hardware\"",
                                     "volume range : ", "volume steps : "))
      << "only the hardware volume has a range";
  EXPECT_EQ(machine.log.Count("Error when logging device information"), 0);
  EXPECT_THAT(machine.module->GetPlayoutDeviceMap()->Snapshot(),
              ElementsAre(Pair(L"h", L"Hardware"), Pair(L"s", L"Software")));
}

TEST(Endpoints, ANameThatIsNotTextIsNotAvailable) {
  Machine machine;
  // The property can be read but does not hold a string, so this is a wrong type and not a failed
  // call.
  machine.sound.Add({.name = L"Speakers", .id = L"n", .name_is_a_number = true});
  machine.Open();
  // Same outcome as a name that cannot be read: the placeholder, with the id intact.
  EXPECT_THAT(PlayoutName(*machine.module, 0), Pair("<Device not available>", "n"));
  EXPECT_THAT(machine.log.Text(), HasSubstr("IPropertyStore::GetValue returned unexpected type"));
  EXPECT_THAT(machine.log.Text(), testing::Not(HasSubstr("(a number)")));
}

TEST(Endpoints, EachWayOfSelectingReachesItsEndpoint) {
  Desktop desktop;
  AudioDeviceModule& module = *desktop.module;
  standin::Endpoint& headset = desktop.sound.Add(standin::Speaker(L"Headset"));
  standin::Endpoint& monitor = desktop.sound.Add(standin::Speaker(L"Monitor"));
  headset.MakeDefault(Role::kCommunications);
  // True when playout starts and the endpoint has exactly one running stream. It stops playout
  // either way, because a device cannot be selected while playing.
  const auto plays_on = [&](const standin::Endpoint& endpoint) {
    const bool playing = desktop.StartPlayout() && endpoint.running_streams() == 1;
    module.StopPlayout();
    return playing;
  };

  EXPECT_EQ(module.SetPlayoutDevice(kDefaultCommunicationDevice), 0);
  EXPECT_TRUE(plays_on(headset));
  EXPECT_EQ(module.SetPlayoutDevice(kDefaultDevice), 0);
  EXPECT_TRUE(plays_on(desktop.speaker));
  // No new selection is made here: the module remembers the role, not the endpoint that the role
  // stood for.
  monitor.MakeDefault(Role::kConsole);
  EXPECT_TRUE(plays_on(monitor)) << "a role is resolved anew each time";

  // Index 1 is the headset, since the desktop's own speaker comes first.
  EXPECT_EQ(module.SetPlayoutDevice(uint16_t{1}), 0);
  // Refused with three speakers, and the headset stays selected, as the next playout shows.
  EXPECT_EQ(module.SetPlayoutDevice(uint16_t{3}), -1);
  EXPECT_THAT(desktop.log.Text(), HasSubstr("device index is out of range [0,2]"));
  EXPECT_TRUE(plays_on(headset));

  std::wstring id = desktop.speaker.id();
  EXPECT_EQ(module.SetPlayoutDevice(id.c_str()), 0);
  // Overwrites the caller's string after the selection. A module that kept the pointer would now
  // play on the headset.
  id = headset.id();
  EXPECT_TRUE(plays_on(desktop.speaker)) << "the id is copied";

  // Unlike an index out of range, an unknown id leaves nothing that InitSpeaker could open.
  EXPECT_EQ(module.SetPlayoutDevice(L"no such id"), -1);
  EXPECT_EQ(module.InitSpeaker(), -1);
}

TEST(Endpoints, FindsTheIndexOfADefault) {
  Desktop desktop;
  desktop.sound.Add(standin::Microphone(L"Headset")).MakeDefault(Role::kCommunications);
  ComPtr<IMMDeviceEnumerator> enumerator;
  ASSERT_EQ(CreateEnumerator(enumerator), S_OK);
  // Built directly on an enumerator, without a module, for the capture direction.
  EndpointSelector microphones(eCapture, enumerator.get(), DeviceTrace());

  EXPECT_EQ(microphones.GetDefaultDeviceIndex(eConsole), std::nullopt) << "the list has not been read";
  // Count reads the list that the index lookups then search; before it there is nothing to find.
  microphones.Count();
  EXPECT_EQ(microphones.GetDefaultDeviceIndex(eConsole), 0);
  EXPECT_EQ(microphones.GetDefaultDeviceIndex(eCommunications), 1);
  // A speaker's id is not in the list of microphones, so there is no index for it.
  EXPECT_EQ(microphones.GetDeviceIndex(desktop.speaker.id()), std::nullopt);
}

TEST(Notifications, TellWhatConcernsTheEndpointsInUse) {
  Desktop desktop;
  FakeEngine& engine = desktop.engine;
  // These refer to the module's own maps, which the notifications keep up to date; each Snapshot
  // shows the state at that moment.
  const DeviceIdNameMap& speakers = *desktop.module->GetPlayoutDeviceMap();
  const DeviceIdNameMap& microphones = *desktop.module->GetRecordingDeviceMap();

  standin::Endpoint& headset = desktop.sound.Add(standin::Speaker(L"Headset"));
  standin::Endpoint& webcam = desktop.sound.Add(standin::Microphone(L""));
  // One refresh for each endpoint added, whichever its direction.
  EXPECT_THAT(engine.TakeEvents(), ElementsAre("refresh", "refresh"));
  EXPECT_EQ(speakers.Snapshot().at(headset.id()), L"Headset");
  // An endpoint with an empty name is listed under a placeholder.
  EXPECT_EQ(microphones.Snapshot().at(webcam.id()), L"null device");

  headset.MakeDefault();
  webcam.MakeDefault();
  EXPECT_THAT(engine.TakeEvents(), ElementsAre("default speaker")) << "once for three roles, and not for a microphone";
  // The webcam had become the default, but the module still has the first microphone selected, so
  // its removal is a plain refresh.
  webcam.Remove();
  EXPECT_THAT(engine.TakeEvents(), ElementsAre("refresh"));

  // These two are the selected endpoints, so each loss is told as an unplugging before the
  // refresh.
  desktop.speaker.SetState(EndpointState::kUnplugged);
  desktop.microphone.SetState(EndpointState::kDisabled);
  EXPECT_THAT(engine.TakeEvents(), ElementsAre("speaker out", "refresh", "microphone out", "refresh"));
  // With the other speaker unplugged, three roles lose their default. A change to no default is
  // told each time, whereas a repeated id is told once.
  headset.Remove();
  EXPECT_THAT(engine.TakeEvents(), ElementsAre("refresh", "default speaker", "default speaker", "default speaker"));
  EXPECT_THAT(speakers.Snapshot(), IsEmpty());
  EXPECT_THAT(microphones.Snapshot(), IsEmpty());

  desktop.speaker.SetState(EndpointState::kActive);
  desktop.microphone.SetState(EndpointState::kActive);
  // The first default after none raises both the speaker event and the default event; the other
  // roles then repeat the same id and raise nothing. For the microphone the return of a default
  // raises the one event.
  EXPECT_THAT(engine.TakeEvents(),
              ElementsAre("refresh", "speaker out", "default speaker", "refresh", "microphone out"));

  // From here on the engine is detached, so removing the speaker reaches nobody.
  desktop.module->RegisterAudioCallback(nullptr);
  desktop.speaker.Remove();
  EXPECT_THAT(engine.TakeEvents(), IsEmpty());
}

// The system may ask the registered client for either of its interfaces, and must get the client itself.
TEST(Notifications, TheClientAnswersForItsOwnInterfacesOnly) {
  Machine machine;
  // COM must be initialised on this thread before the enumerator can be created.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  IMMDeviceEnumerator* enumerator = nullptr;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                         __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&enumerator))));
  DeviceIdNameMap microphones, speakers;
  AudioDeviceEndpointCallback callback;
  // The creator holds the first reference, which the last Release gives back.
  auto* const client = new CMMNotificationClient(*enumerator, 1, microphones, speakers, callback);
  for (const auto& [iid, answer] : {std::pair{__uuidof(IUnknown), S_OK},
                                    {__uuidof(IMMNotificationClient), S_OK},
                                    {__uuidof(IMMDeviceEnumerator), E_NOINTERFACE}}) {
    // Starts as a non-null pointer, so an interface that is refused must be seen to set it to
    // null.
    void* object = &machine;
    EXPECT_EQ(client->QueryInterface(iid, &object), answer);
    EXPECT_EQ(object, answer == S_OK ? static_cast<void*>(client) : nullptr);
    // A successful query adds a reference that the caller has to give back.
    if (object != nullptr) client->Release();
  }
  // A count of 0 shows that the queries and releases balanced and that no reference is left.
  EXPECT_EQ(client->Release(), 0u);
  // The enumerator has to go before COM is shut down.
  enumerator->Release();
  CoUninitialize();
}

/// A notification client of its own, with the engine behind its callback.
struct ListeningClient {
  // COM comes first because the enumerator needs it, and the target is set before the client
  // exists so that no event is missed.
  ListeningClient() {
    EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    EXPECT_EQ(CreateEnumerator(enumerator), S_OK);
    callback.SetNotifyTarget(&engine);
    client = new CMMNotificationClient(*enumerator, 1, microphones, speakers, callback);
  }
  // The enumerator is reset by hand: members are destroyed after this body, which would be after
  // CoUninitialize.
  ~ListeningClient() {
    client->Release();
    enumerator.Reset();
    CoUninitialize();
  }

  // Declared first, so the simulated machine is built before the other members and destroyed after
  // them.
  Machine machine;
  FakeEngine engine;
  ComPtr<IMMDeviceEnumerator> enumerator;
  DeviceIdNameMap microphones, speakers;
  AudioDeviceEndpointCallback callback;
  CMMNotificationClient* client = nullptr;
};

TEST(Notifications, EachEventRaisesWhatItsCaseCallsFor) {
  ListeningClient listening;
  CMMNotificationClient& client = *listening.client;
  FakeEngine& engine = listening.engine;
  // The rows share one client, so what a row raises depends on the id left by the rows before it.
  const struct {
    EDataFlow flow;
    const wchar_t* id;
    std::vector<std::string> events;
  } defaults[] = {
      {eRender, L"a", {"speaker out", "default speaker"}},  // None was known.
      {eRender, L"a", {}},
      {eRender, L"b", {"default speaker"}},
      {eRender, nullptr, {"default speaker"}},
      {eRender, L"b", {"speaker out", "default speaker"}},
      {eCapture, L"m", {"microphone out"}},
      {eCapture, L"n", {}},  // A microphone is in use.
      {eCapture, nullptr, {}},
      {eCapture, L"n", {"microphone out"}},
      {eAll, L"c", {}},
  };
  // For a speaker, "a" to "b" raises the default event alone, while none to "b" adds "speaker
  // out". For a microphone, going from none to some id is told, and a swap or a loss is not. The
  // flow eAll raises nothing.
  for (const auto& [flow, id, events] : defaults) {
    EXPECT_EQ(client.OnDefaultDeviceChanged(flow, eConsole, id), S_OK);
    EXPECT_EQ(engine.TakeEvents(), events) << flow << " " << (id ? WideToUtf8(id) : "null");
  }

  // From here the events depend on whether an id matches a selected one: "r" for rendering and "c"
  // for capturing.
  client.SetSelectedRenderId(L"r");
  client.SetSelectedCaptureId(L"c");
  listening.speakers.Insert(L"r", L"Speakers");
  const struct {
    const wchar_t* id;
    DWORD state;  // 0: removed.
    std::vector<std::string> events;
  } changes[] = {
      {L"r", 0, {"speaker out", "refresh"}},
      {L"r", 0, {"speaker out", "refresh"}},  // The id stays selected.
      {L"c", DEVICE_STATE_DISABLED, {"microphone out", "refresh"}},
      {L"c", DEVICE_STATE_NOTPRESENT, {"microphone out", "refresh"}},
      {L"x", DEVICE_STATE_UNPLUGGED, {"refresh"}},
      {L"r", 0x10, {}},
      {nullptr, 0, {"refresh"}},
  };
  // 0 can stand for removal because no device state has that value. An unknown state such as 0x10
  // raises nothing and is just logged, while a null id still brings a refresh.
  for (const auto& [id, state, events] : changes) {
    EXPECT_EQ(state == 0 ? client.OnDeviceRemoved(id) : client.OnDeviceStateChanged(id, state), S_OK);
    EXPECT_EQ(engine.TakeEvents(), events) << (id ? WideToUtf8(id) : "null") << " " << state;
  }
  // The "r" inserted above was taken out by its removal.
  EXPECT_THAT(listening.speakers.Snapshot(), IsEmpty());
  EXPECT_THAT(listening.machine.log.Text(), HasSubstr("-->New device state is DEVICE_STATE_????? (0x00000010)"));

  // An endpoint that cannot be read is taken for a nameless speaker.
  EXPECT_EQ(client.OnDeviceAdded(L"unknown"), S_OK);
  // A null id is entered under a text of its own, so the map gets a key even here.
  EXPECT_EQ(client.OnDeviceStateChanged(nullptr, DEVICE_STATE_ACTIVE), S_OK);
  EXPECT_THAT(engine.TakeEvents(), ElementsAre("refresh", "refresh"));
  EXPECT_THAT(listening.speakers.Snapshot(),
              ElementsAre(Pair(L"NULL ID", L"null device"), Pair(L"unknown", L"null device")));
  // A changed property is accepted but raises no event.
  EXPECT_EQ(client.OnPropertyValueChanged(L"r", {}), S_OK);
  EXPECT_EQ(client.QueryInterface(__uuidof(IUnknown), nullptr), E_POINTER);
  EXPECT_THAT(engine.TakeEvents(), IsEmpty());
}

TEST(Notifications, AnEndpointThatComesBackIsListedInItsOwnDirection) {
  ListeningClient listening;
  standin::Endpoint& microphone = listening.machine.sound.Add(standin::Microphone(L"Webcam"));
  standin::Endpoint& speaker = listening.machine.sound.Add(standin::Speaker(L"Monitor"));
  for (const standin::Endpoint* endpoint : {&microphone, &speaker}) {
    // The notification carries an id and a state but no direction, so the client has to read that
    // from the endpoint to choose the right map.
    EXPECT_EQ(listening.client->OnDeviceStateChanged(endpoint->id().c_str(), DEVICE_STATE_ACTIVE), S_OK);
  }
  EXPECT_THAT(listening.microphones.Snapshot(), ElementsAre(Pair(microphone.id(), L"Webcam")));
  EXPECT_THAT(listening.speakers.Snapshot(), ElementsAre(Pair(speaker.id(), L"Monitor")));
}

// Endpoint ids are read into buffers of 260 characters: the longest id that fits is matched whole.
TEST(Notifications, TheLongestIdThatFitsIsMatchedWhole) {
  Machine machine;
  machine.sound.Add(standin::Microphone(L"Microphone"));
  // 259 characters and the terminating null fill the 260 exactly.
  standin::Endpoint& speaker = machine.sound.Add({.name = L"Speakers", .id = std::wstring(259, L's')});
  machine.Open();
  // "speaker out" is raised when the removed id equals the selected one, so an id cut short on
  // either side alone would not match.
  speaker.Remove();
  EXPECT_THAT(machine.engine.TakeEvents(), testing::Contains("speaker out"));
}

TEST(Endpoints, ASelectionThatCannotBeOpenedLeavesNoEndpoint) {
  Desktop desktop;
  AudioDeviceModule& module = *desktop.module;
  standin::Endpoint& headset = desktop.sound.Add(standin::Speaker(L"Headset"));
  // An index that is gone is refused, and the endpoint stays selected.
  ASSERT_EQ(module.SetPlayoutDevice(uint16_t{1}), 0);
  headset.Remove();
  // Drops the events of the removal, so that the check further down sees its own alone.
  desktop.engine.TakeEvents();
  EXPECT_EQ(module.InitSpeaker(), -1);
  EXPECT_EQ(desktop.log.Count("current device selection is invalid => unable to initialize"), 1);

  // One that cannot be opened again leaves the direction without an endpoint.
  ASSERT_EQ(module.SetPlayoutDevice(kDefaultDevice), 0);
  {
    const ScopedFault fault("IMMDeviceEnumerator::GetDefaultAudioEndpoint", E_FAIL);
    EXPECT_EQ(module.InitSpeaker(), -1);
    EXPECT_EQ(desktop.log.Count("failed to initialize the rendering enpoint device"), 1);
  }
  // The fault is over, but playout still fails, and the engine is told with code -2. Selecting a
  // device again is what restores the direction.
  EXPECT_EQ(module.InitPlayout(), -1);
  EXPECT_THAT(desktop.engine.TakeEvents(), ElementsAre("render -2"));
  ASSERT_EQ(module.SetRecordingDevice(kDefaultDevice), 0);
  {
    const ScopedFault fault("IMMDeviceEnumerator::GetDefaultAudioEndpoint", E_FAIL);
    EXPECT_EQ(module.InitMicrophone(), -1);
    EXPECT_EQ(desktop.log.Count("failed to initialize the capturing enpoint device"), 1);
  }
  EXPECT_EQ(module.InitRecording(), -1);
  EXPECT_THAT(desktop.engine.TakeEvents(), ElementsAre("capture -2"));

  // Any role but the console's is the communications role.
  desktop.sound.Add(standin::Speaker(L"Headset")).MakeDefault(Role::kCommunications);
  // 5 is not a named role; it is cast to see where an unknown value leads.
  for (const auto role : {kDefaultCommunicationDevice, static_cast<DefaultDeviceRole>(5)}) {
    ASSERT_EQ(module.SetPlayoutDevice(role), 0);
    ASSERT_EQ(module.InitPlayout(), 0);
    EXPECT_EQ(module.StartPlayout(), 0);
    // No stream on the console speaker means that playout went to the headset.
    EXPECT_EQ(desktop.speaker.running_streams(), 0) << role;
    module.StopPlayout();
  }
}

TEST(Endpoints, AListThatCannotBeReadHasNoEndpoints) {
  Desktop desktop;
  AudioDeviceModule& module = *desktop.module;
  char name[kDeviceTextBytes];
  // Either failure makes the list unreadable, which answers -1; an empty list that can be read
  // answers 0.
  for (const char* call : {"IMMDeviceEnumerator::EnumAudioEndpoints", "IMMDeviceCollection::GetCount"}) {
    const ScopedFault fault(call, E_FAIL);
    EXPECT_EQ(module.GetPlayoutDeviceCount(), -1) << call;
    EXPECT_EQ(module.GetRecordingDeviceCount(), -1) << call;
    EXPECT_EQ(module.GetPlayoutDeviceName(0, name, nullptr), -1) << call;
    EXPECT_EQ(module.GetRecordingDeviceName(kDefaultCommunicationIndex, name, nullptr), -1) << call;
    EXPECT_EQ(module.SetPlayoutDevice(uint16_t{0}), -1) << call;
  }
  {
    // Here the list itself can be read, but fetching an endpoint from it fails.
    const ScopedFault fault("IMMDeviceCollection::Item", E_FAIL);
    EXPECT_EQ(module.GetPlayoutDeviceName(0, name, nullptr), -1);
    EXPECT_EQ(module.SetRecordingDevice(uint16_t{0}), -1);
  }
  // The list is read anew on each call, so nothing of the failures remains.
  EXPECT_EQ(module.GetPlayoutDeviceCount(), 1);
  EXPECT_EQ(module.GetPlayoutDeviceName(0, name, nullptr), 0);
  EXPECT_STREQ(name, "Speakers");
}

TEST(Notifications, ARefusedPermissionHasItsOwnEvent) {
  FakeEngine engine;
  AudioDeviceEndpointCallback callback;
  callback.SetNotifyTarget(&engine);
  // Code -5 on capture becomes a permission event without a number; another code, such as -3, is
  // passed on as it is.
  callback.OnCaptureError(-5);
  callback.OnCaptureError(-3);
  EXPECT_THAT(engine.TakeEvents(), ElementsAre("not permitted", "capture -3"));
}

TEST(Notifications, EachEventReachesTheTargetThatIsSet) {
  FakeEngine engine;
  AudioDeviceEndpointCallback callback;
  // Calls each way of raising an event, with both kinds of capture error, so that one list of
  // events covers them all.
  const auto raise_all = [&] {
    callback.OnRecordingDevicePlugout();
    callback.OnRenderingDevicePlugout();
    callback.OnSystemDefaultRenderDeviceRefresh();
    callback.OnDeviceRefresh();
    callback.OnCaptureError(-5);
    callback.OnCaptureError(-3);
    callback.OnRenderError(-6);
  };
  raise_all();  // Without a target, nothing happens.
  EXPECT_EQ(callback.SetNotifyTarget(&engine), 0);
  raise_all();
  EXPECT_THAT(engine.TakeEvents(), ElementsAre("microphone out", "speaker out", "default speaker", "refresh",
                                               "not permitted", "capture -3", "render -6"));
  // Clearing the target answers 0 as well, and the same calls then reach nobody.
  EXPECT_EQ(callback.SetNotifyTarget(nullptr), 0);
  raise_all();
  EXPECT_THAT(engine.TakeEvents(), IsEmpty());
}

// A transport that is no device listener leaves the events with nobody.
TEST(Notifications, ATransportThatDoesNotListenGetsNoEvents) {
  Desktop desktop;
  struct Deaf final : QuietTransport {
  } deaf;
  // Registering it replaces the engine, so the events of the headset coming and going have no
  // receiver.
  desktop.module->RegisterAudioCallback(&deaf);
  desktop.sound.Add(standin::Speaker(L"Headset")).Remove();
  // Playout does not depend on having a listener.
  EXPECT_EQ(desktop.module->InitPlayout(), 0);
  EXPECT_THAT(desktop.engine.TakeEvents(), IsEmpty());
  // The transport is a local declared after the desktop and is destroyed before it, so the module
  // must let go of it first.
  desktop.module->RegisterAudioCallback(nullptr);
}

TEST(Volumes, EveryLevelReadsBackAndReachesItsControl) {
  Desktop desktop;
  AudioDeviceModule& module = *desktop.module;
  uint32_t read = 0;
  // Goes through all 256 levels with the microphone running the other way. The two levels are
  // never equal, 255 being odd, so a mix-up of the controls would show.
  for (uint32_t volume = 0; volume <= 255; ++volume) {
    ASSERT_TRUE(module.SetSpeakerVolume(volume) == 0 && module.GetSpeakerVolume(&read) == 0);
    EXPECT_EQ(read, volume);
    ASSERT_TRUE(module.SetMicrophoneVolume(255 - volume) == 0 && module.MicrophoneVolume(&read) == 0);
    EXPECT_EQ(read, 255 - volume);
    // The speaker level is set on the program's own session, the microphone level on the endpoint
    // itself.
    EXPECT_NEAR(desktop.speaker.session_volume(), volume / 255.0, 1e-6);
    EXPECT_NEAR(desktop.microphone.volume(), 1 - volume / 255.0, 1e-6);
  }
  EXPECT_EQ(desktop.speaker.volume(), 1) << "other programs keep their volume";
  // 255 is the top level, and one above it is refused, not clamped.
  EXPECT_EQ(module.SetSpeakerVolume(256), -1);
  EXPECT_EQ(module.SetMicrophoneVolume(256), -1);
  // 0.5 * 255 is 127.5, between two levels, and is reported as the lower one.
  desktop.microphone.SetVolume(0.5f);
  module.MicrophoneVolume(&read);
  EXPECT_EQ(read, 127);

  bool muted = false;
  EXPECT_EQ(module.SetSpeakerMute(true), 0);
  EXPECT_TRUE(desktop.speaker.muted() && !desktop.microphone.muted());
  EXPECT_TRUE(module.GetSpeakerMute(&muted) == 0 && muted);
  EXPECT_TRUE(module.GetMicrophoneMute(&muted) == 0 && !muted);
  EXPECT_EQ(module.SetMicrophoneMute(true), 0);
  EXPECT_TRUE(desktop.microphone.muted());
}

// Makes the system calls behind the controls fail and checks that each operation answers -1.
TEST(Volumes, AControlThatIsGoneRefuses) {
  Desktop desktop;
  AudioDeviceModule& module = *desktop.module;
  for (const auto query :
       {&AudioDeviceModule::QuerySpeakerVolumeAvailable, &AudioDeviceModule::QuerySpeakerMuteAvailable,
        &AudioDeviceModule::QueryMicrophoneVolumeAvailable, &AudioDeviceModule::QueryMicrophoneMuteAvailable}) {
    bool available = false;
    EXPECT_TRUE((module.*query)(&available) == 0 && available);
    // Ends with each round, so the next query first succeeds and then fails.
    const ScopedFault fault("IMMDevice::Activate", E_FAIL);
    EXPECT_EQ((module.*query)(&available), -1);
  }
  {
    // The microphone volume is set through this interface, so a denied call reaches the caller as
    // -1.
    const ScopedFault fault("IAudioEndpointVolume::SetMasterVolumeLevelScalar", E_ACCESSDENIED);
    EXPECT_EQ(module.SetMicrophoneVolume(10), -1);
  }
  // The earlier successful initialisation does not help: initialising again fails, and setting a
  // volume is then refused too.
  const ScopedFault fault("IMMDevice::Activate", E_FAIL);
  EXPECT_EQ(module.InitSpeaker(), -1);
  EXPECT_EQ(module.InitMicrophone(), -1);
  EXPECT_EQ(module.SetSpeakerVolume(10), -1);
  EXPECT_EQ(module.SetMicrophoneVolume(10), -1);
}

TEST(Volumes, EachControlWaitsForItsEndpoint) {
  Machine machine;
  machine.sound.Add(standin::Speaker(L"Speakers"));
  machine.sound.Add(standin::Microphone(L"Microphone"));
  // Sets up the module by hand, so that each stage between Init and an initialised endpoint can be
  // examined.
  machine.module = NewModule();
  AudioDeviceModule& module = *machine.module;
  ASSERT_EQ(module.Init(), 0);
  uint32_t volume = 7;
  uint16_t step = 7;
  bool flag = false;
  // True if each control refuses and none writes to its output: the volume and the step must still
  // be 7 at the end.
  const auto all_refuse = [&] {
    return module.SetSpeakerVolume(1) == -1 && module.GetSpeakerVolume(&volume) == -1 &&
           module.GetMaxSpeakerVolume(&volume) == -1 && module.GetMinSpeakerVolume(&volume) == -1 &&
           module.GetSpeakerVolumeStepSize(&step) == -1 && module.SetMicrophoneVolume(1) == -1 &&
           module.MicrophoneVolume(&volume) == -1 && module.MaxMicrophoneVolume(&volume) == -1 &&
           module.GetMinMicrophoneVolume(&volume) == -1 && module.GetMicrophoneVolumeStepSize(&step) == -1 &&
           module.SetSpeakerMute(true) == -1 && module.GetSpeakerMute(&flag) == -1 &&
           module.SetMicrophoneMute(true) == -1 && module.GetMicrophoneMute(&flag) == -1 &&
           module.QueryMicrophoneBoostAvailable(&flag) == -1 && module.SetMicrophoneBoost(true) == -1 &&
           module.GetMicrophoneBoost(&flag) == -1 && volume == 7 && step == 7;
  };
  // On success all four answers must be true; on refusal all four must stay false.
  const auto all_available = [&](int result) {
    bool answers[4] = {};
    return module.QuerySpeakerVolumeAvailable(&answers[0]) == result &&
           module.QuerySpeakerMuteAvailable(&answers[1]) == result &&
           module.QueryMicrophoneVolumeAvailable(&answers[2]) == result &&
           module.QueryMicrophoneMuteAvailable(&answers[3]) == result &&
           std::ranges::count(answers, true) == (result == 0 ? 4 : 0);
  };
  EXPECT_TRUE(all_refuse()) << "no endpoint is selected";
  EXPECT_TRUE(all_available(-1));

  // The answers are 0 or -1, so the sum is 0 only if both calls succeeded.
  ASSERT_EQ(module.SetPlayoutDevice(kDefaultDevice) + module.SetRecordingDevice(kDefaultDevice), 0);
  EXPECT_TRUE(all_refuse()) << "the endpoints are selected but not initialised";
  EXPECT_TRUE(all_available(0)) << "a selected endpoint can be asked";

  ASSERT_EQ(module.InitSpeaker() + module.InitMicrophone(), 0);
  EXPECT_TRUE(module.GetMicrophoneBoost(&flag) == 0 && !flag);
  EXPECT_TRUE(module.SetMicrophoneMute(true) == 0 && module.GetMicrophoneMute(&flag) == 0 && flag);
  EXPECT_TRUE(module.SetMicrophoneMute(false) == 0 && module.GetMicrophoneMute(&flag) == 0 && !flag);
  EXPECT_TRUE(module.SetSpeakerMute(false) == 0 && module.GetSpeakerMute(&flag) == 0 && !flag);
  {
    const ScopedFault fault("IAudioEndpointVolume::GetMute", E_FAIL);
    // Starts as true, so the false further down must have been written by the query.
    flag = true;
    EXPECT_EQ(module.GetSpeakerMute(&flag), -1);
    EXPECT_EQ(module.QuerySpeakerMuteAvailable(&flag), 0);
    EXPECT_FALSE(flag) << "a mute that cannot be read is not available";
  }
  {
    // Fails the reading of the session volume, which is the speaker's; the microphone is read
    // through the endpoint volume, as the next block shows.
    const ScopedFault fault("ISimpleAudioVolume::GetMasterVolume", E_FAIL);
    volume = 7;
    EXPECT_EQ(module.GetSpeakerVolume(&volume), -1);
    EXPECT_EQ(volume, 7);
  }
  {
    const ScopedFault fault("IAudioEndpointVolume::GetMasterVolumeLevelScalar", E_FAIL);
    EXPECT_EQ(module.MicrophoneVolume(&volume), -1);
    EXPECT_EQ(volume, 7);
  }
  {
    // Mute goes through the endpoint volume in both directions, so one fault refuses both.
    const ScopedFault fault("IAudioEndpointVolume::SetMute", E_FAIL);
    EXPECT_EQ(module.SetSpeakerMute(true), -1);
    EXPECT_EQ(module.SetMicrophoneMute(true), -1);
  }
  {
    const ScopedFault fault("ISimpleAudioVolume::SetMasterVolume", E_FAIL);
    EXPECT_EQ(module.SetSpeakerVolume(3), -1);
  }
}

TEST(Boost, IsFoundByNameAndSetToHalfItsSpan) {
  const struct {
    standin::LevelPart part;
    bool found;
  } cases[] = {
      {{L"microphone boost", 0, 30}, true}, {{L"麦克风加强", -10, 20}, true}, {{L"Microphone Boost", 0, 30}, false}};
  for (const auto& [part, found] : cases) {
    Machine machine;
    standin::EndpointConfig config = standin::Microphone(L"Microphone");
    // The boost stands between two other parts, at position 1, so that a setting which strays to a
    // neighbour can be seen.
    config.level_parts = {{L"volume"}, part, {L"gain"}};
    const standin::Endpoint& microphone = machine.sound.Add(config);
    machine.Open();
    AudioDeviceModule& module = *machine.module;

    // Starts as the opposite of what is expected, so the query must write its answer.
    bool answer = !found;
    EXPECT_EQ(module.SetMicrophoneBoost(true), -1) << "it has not been looked for";
    EXPECT_EQ(module.QueryMicrophoneBoostAvailable(&answer), 0);
    EXPECT_EQ(answer, found);
    EXPECT_EQ(module.SetMicrophoneBoost(true), found ? 0 : -1);
    EXPECT_TRUE(module.GetMicrophoneBoost(&answer) == 0 && answer == found);
    // On means half the span, not the middle of the range. For -10 to 20 the span is 30 and the
    // level 15, where the middle would be 5.
    EXPECT_EQ(microphone.level_db(1), found ? 15 : 0);
    module.SetMicrophoneBoost(false);
    // Off means the lowest level, -10 in the second case. In the third case the part was never
    // touched and still stands at 0, its minimum.
    EXPECT_EQ(microphone.level_db(1), part.min_db);
    EXPECT_EQ(microphone.level_db(0) + microphone.level_db(2), 0);
  }
}

TEST(Boost, TheLastOneOnTheWayIsSetAndAFailedSetChangesNothing) {
  Machine machine;
  standin::EndpointConfig config = standin::Microphone(L"Microphone");
  // Two parts carry the name. The one at position 2 is used: half of its span of 40 is 20, while
  // half of the first would be 10.
  config.level_parts = {{L"microphone boost", 0, 20}, {L"volume"}, {L"microphone boost", 0, 40}};
  standin::Endpoint& microphone = machine.sound.Add(config);
  machine.Open();
  AudioDeviceModule& module = *machine.module;
  bool found = false;
  ASSERT_TRUE(module.QueryMicrophoneBoostAvailable(&found) == 0 && found);
  ASSERT_EQ(module.SetMicrophoneBoost(true), 0);
  EXPECT_EQ(std::pair(microphone.level_db(0), microphone.level_db(2)), std::pair(0.0f, 20.0f));

  bool on = false;
  // Setting the boost first reads the range and then sets the level. If either fails, the
  // remembered state must stay on, in step with the level.
  for (const char* call : {"IAudioVolumeLevel::GetLevelRange", "IAudioVolumeLevel::SetLevelUniform"}) {
    const ScopedFault fault(call, E_FAIL);
    EXPECT_EQ(module.SetMicrophoneBoost(false), -1) << call;
    EXPECT_TRUE(module.GetMicrophoneBoost(&on) == 0 && on) << call;
  }
  EXPECT_EQ(microphone.level_db(2), 20.0f);
  // The same request works once the faults are gone, so a failed attempt does not lose the
  // control.
  ASSERT_EQ(module.SetMicrophoneBoost(false), 0);
  EXPECT_TRUE(module.GetMicrophoneBoost(&on) == 0 && !on);
  EXPECT_EQ(microphone.level_db(2), 0.0f);
}

// A device opened again knows nothing of the boost it had: it answers off and must look for it again.
TEST(Boost, IsForgottenWhenTheDeviceIsTerminated) {
  Machine machine;
  standin::EndpointConfig config = standin::Microphone(L"Microphone");
  config.level_parts = {{L"microphone boost", 0, 20}};
  standin::Endpoint& microphone = machine.sound.Add(config);
  machine.Open();
  AudioDeviceModule& module = *machine.module;
  bool flag = false;
  ASSERT_TRUE(module.QueryMicrophoneBoostAvailable(&flag) == 0 && flag);
  ASSERT_EQ(module.SetMicrophoneBoost(true), 0);

  // Ends and reopens the same module object, so what is forgotten is the device's own state.
  ASSERT_EQ(module.Terminate(), 0);
  ASSERT_EQ(module.Init(), 0);
  ASSERT_EQ(module.SetRecordingDevice(kDefaultDevice) + module.InitMicrophone(), 0);
  EXPECT_TRUE(module.GetMicrophoneBoost(&flag) == 0 && !flag);
  // Switching it off is refused as well, because the control has not been looked for since Init.
  EXPECT_EQ(module.SetMicrophoneBoost(false), -1);
  // Half of the span of 20, left from before the device was terminated.
  EXPECT_EQ(microphone.level_db(0), 10.0f) << "the control itself keeps its level";
  // Looking for it again finds the same control, which can then be brought down to its minimum.
  ASSERT_TRUE(module.QueryMicrophoneBoostAvailable(&flag) == 0 && flag);
  EXPECT_EQ(module.SetMicrophoneBoost(false), 0);
  EXPECT_EQ(microphone.level_db(0), 0.0f);
}

// Tries a failure at each use of each system call in the search for the boost, and expects -1
// every time.
TEST(Boost, AnyFailureOnTheWalkIsReported) {
  Machine machine;
  standin::EndpointConfig config = standin::Microphone(L"Microphone");
  config.level_parts = {{L"microphone boost"}};
  machine.sound.Add(config);
  machine.Open();
  for (const char* call :
       {"IDeviceTopology::GetConnector", "IConnector::GetConnectedTo", "QueryInterface", "IPart::Activate",
        "IPart::GetName", "IPart::EnumPartsOutgoing", "IPartsList::GetCount", "IPartsList::GetPart",
        "IAudioVolumeLevel::GetLevel", "IAudioVolumeLevel::SetLevelUniform"}) {
    // Each round lets one more call through before the failure. If a call is made twice, rounds 0
    // and 1 fail and round 2 meets no fault, which ends the loop. Hits starts at 1 to enter the
    // first round.
    for (int after_calls = 0, hits = 1; hits > 0; ++after_calls) {
      const ScopedFault fault(call, E_FAIL, after_calls, 1);
      bool available = false;
      const int32_t result = machine.module->QueryMicrophoneBoostAvailable(&available);
      hits = fault.Hits();
      // The last round, where the fault was not met, must answer 0, so the search also has to work
      // after all the failed ones.
      EXPECT_EQ(result, hits > 0 ? -1 : 0) << call << " after " << after_calls;
    }
  }
}

}  // namespace
}  // namespace test
