/*
 * Throws random calls at one engine and its streams. StormWorld prepares what the clients share:
 * dice, devices, sound files and encoded frames. Act picks a group of operations, and the group
 * picks one and draws its arguments, good or bad. Streams and listeners call peers that the client
 * owns, so the engine must let go of a peer before it is deleted. Act may replace streams and
 * listeners and needs one thread at a time, while UseAStream replaces none and can run on several
 * threads.
 */
#include "random_client.h"

#include <windows.h>

#include <cmath>
#include <functional>
#include <numeric>

namespace test {
namespace {

using namespace varadid;

// Every operation is wrapped but only the drawn one is called, so the dice inside the others are
// not thrown.
void DoOneOf(Dice& dice, std::initializer_list<std::function<void()>> operations) { dice.Among(operations)(); }

// Encoded at the first call and kept until the process ends, so every world and peer can hold a
// plain reference.
const FicklePeer::Frames& SharedFrames() {
  static const FicklePeer::Frames frames = FicklePeer::EncodeFrames();
  return frames;
}

IAudioEngine* NewEngine(Dice& dice) {
  const std::string_view parameters = dice.Of({"", "a=1,b=2", ",,=,==", "="});
  return CreateAudioEngine(parameters.data(), static_cast<int32_t>(parameters.size()), nullptr, nullptr);
}

}  // namespace

StormWorld::StormWorld(uint32_t seed) : dice(seed), frames(SharedFrames()) {
  const Packets& adts = frames.at(kAudioCodecAacLc);
  WriteFile(folder.File("short.aac"), std::accumulate(adts.begin(), adts.end(), std::string()));
  WriteFile(folder.File("mono.wav"), WavBytes({22050, 1, Sine(500, 22050, 2)}));
  WriteFile(folder.File("stereo.wav"), WavBytes({48000, 2, Duplicate(Square(300, 48000, 0.2))}));
  WriteFile(folder.File("noise.mp3"), ToBytes(WhiteNoise(8000, 1, 20000, seed)));
}

std::string StormWorld::AnySoundFile() {
  return folder.File(dice.Of({"short.aac", "mono.wav", "mono.wav", "stereo.wav", "noise.mp3", "missing.wav", ""}));
}

// Members are initialized in the order of their declaration, so engine_ exists before NewPeer
// makes the listeners that refer to it. The file player alone may be missing, and UseFilePlayer
// checks for that.
RandomClient::RandomClient(StormWorld& world) : world_(world), dice_(world.dice), engine_(NewEngine(dice_)) {
  capture_.Reset(engine_->CreateAudioCapture(), NewPeer());
  render_.Reset(engine_->CreateAudioRender(), NewPeer());
  channel_.Reset(engine_->CreateAudioChannel(), NewPeer());
  packer_.Reset(engine_->CreateAudioFramePacker(), NewPeer());
  player_.Reset(engine_->CreateAudioFramePlayer(), NewPeer());
  if (dice_.Flag()) file_player_.Reset(engine_->CreateAudioFilePlayer(), NewPeer());
}

// Unregisters the listeners while the engine and the peers still exist. Members then go in reverse
// order: streams, listeners, engine. A listener may never have been added, so the engine is also
// asked to remove pointers that it was not given.
RandomClient::~RandomClient() {
  engine_->RemoveAudioEngineNotify(event_listener_.get());
  engine_->Removelistener(raw_audio_listener_.get());
  engine_->StopPlaybackAudioRecord();
}

// Three of the eight entries are streams, so they take 3 in 8 calls. Where an entry flips a coin
// between two groups, each gets 1 in 16.
void RandomClient::Act() {
  DoOneOf(dice_, {
                     [&] { UseAStream(); },
                     [&] { UseAStream(); },
                     [&] { UseAStream(); },
                     [&] { UseASetting(*engine_, dice_); },
                     [&] { UsePackerOrPlayer(); },
                     [&] { dice_.Flag() ? ReplaceAStream() : AskForStatistics(); },
                     [&] { dice_.Flag() ? ChangeAListener() : UseARecorder(); },
                     [&] { dice_.Flag() ? SteerDevices() : Push(); },
                 });
}

void RandomClient::UseAStream() {
  std::invoke(dice_.Of({&RandomClient::UseCapture, &RandomClient::UseRender, &RandomClient::UseChannel,
                        &RandomClient::UseFilePlayer}),
              this);
}

std::unique_ptr<FicklePeer> RandomClient::NewPeer() {
  return std::make_unique<FicklePeer>(*engine_, dice_, world_.frames);
}

double RandomClient::AnySpeed() { return dice_.Of({0.5, 0.8, 1.0, 1.25, 2.0, 0.01, 5.0, 0.0, -1.0, 1e30, nan("")}); }

// Only ten names exist besides the missing one, so a recorder often meets a file that an earlier
// one has used.
std::string RandomClient::AnyNewFile() {
  return world_.folder.File(dice_.OneIn(5) ? "missing/file" : "out" + std::to_string(dice_.Between(0, 9)));
}

// The arguments of Reset are built first, so the new stream is created while the old one still
// lives. Reset then deletes the old stream before its peer, which may be called until then. No
// other thread may be using this client's streams meanwhile.
void RandomClient::ReplaceAStream() {
  DoOneOf(dice_, {
                     [&] { capture_.Reset(engine_->CreateAudioCapture(), NewPeer()); },
                     [&] { render_.Reset(engine_->CreateAudioRender(), NewPeer()); },
                     [&] { channel_.Reset(engine_->CreateAudioChannel(), NewPeer()); },
                     [&] { packer_.Reset(engine_->CreateAudioFramePacker(), NewPeer()); },
                     [&] { player_.Reset(engine_->CreateAudioFramePlayer(), NewPeer()); },
                     [&] { file_player_.Reset(engine_->CreateAudioFilePlayer(), NewPeer()); },
                     [&] { file_player_.Reset(); },
                 });
}

void RandomClient::UseCapture() {
  IAudioCapture& capture = *capture_.stream;
  DoOneOf(dice_, {
                     [&] { capture.SetFormat(dice_.RateHz(), dice_.Channels(), dice_.Mostly(16)); },
                     [&] { capture.Start(Maybe(capture_.peer)); },
                     [&] { dice_.Flag() ? capture.Stop() : capture.EnableVolumeVisNotify(dice_.Flag()); },
                 });
}

void RandomClient::UseRender() {
  IAudioRender& render = *render_.stream;
  DoOneOf(dice_, {
                     [&] { render.Open(dice_.RateHz(), dice_.Channels(), dice_.Mostly(16), dice_.Percent()); },
                     [&] { render.Start(Maybe(render_.peer)); },
                     [&] { dice_.Flag() ? render.Stop() : render.EnableVolumeVisNotify(dice_.Flag()); },
                     [&] { dice_.Flag() ? render.SetVolume(dice_.Percent()) : render.SetMute(dice_.Flag()); },
                     [&] {
                       // The question and the call are two steps, so on a shared client another
                       // thread may start or stop the acceleration in between.
                       render.IsAudioAccelerating() ? render.StopAudioAccelerate()
                                                    : render.StartAudioAccelerate(AnySpeed());
                     },
                 });
}

void RandomClient::UseChannel() {
  IAudioChannel& channel = *channel_.stream;
  // Just two ids, so that starts, stops and trick play often meet on the same player.
  const uint32_t id = dice_.Between(0, 1);
  DoOneOf(dice_,
          {
              [&] { channel.StartPacker(Maybe(channel_.peer), AnyCodec()); },
              [&] { channel.StopPacker(); },
              [&] { channel.StartPlayer(Maybe(channel_.peer), id, dice_.Flag()); },
              [&] { channel.StopPlayer(id); },
              [&] { channel.IsTrickPlaying(id) ? channel.StopTrickPlay(id) : channel.StartTrickPlay(id, AnySpeed()); },
          });
}

void RandomClient::UseFilePlayer() {
  if (!file_player_.stream) return;
  IAudioFilePlayer& player = *file_player_.stream;
  // Seek mirrors the position: at 500 ms of 2000 it asks for 1500, and from there for 500 again. A
  // temporary path lasts until the call to Open returns, which its c_str() needs.
  DoOneOf(dice_, {
                     [&] { player.Open(dice_.OneIn(10) ? nullptr : world_.AnySoundFile().c_str()); },
                     [&] { player.Open(world_.AnySoundFile().c_str()), player.Play(); },
                     [&] { dice_.Flag() ? player.Play() : player.Stop(); },
                     [&] { dice_.Flag() ? player.Pause() : player.Resume(); },
                     [&] { player.Seek(dice_.Mostly(player.GetTotalPlayLengthMS() - player.GetPlayPositionMs())); },
                     [&] { player.SetFeedBack(dice_.Mostly(dice_.Between(0, 2))); },
                     [&] { player.SetNotify(Maybe(file_player_.peer)), player.SetVolume(dice_.Percent()); },
                     [&] {
                       player.EnableEq(!dice_.OneIn(4));
                       // Band -1 is drawn once in eleven, before Mostly has its turn, and the
                       // gains include a huge one and one that is not a number.
                       player.SetEqBand(dice_.Mostly(dice_.Between(-1, 9)), dice_.Of({-12.f, 6.f, 1e30f, nanf("")}));
                     },
                 });
}

void RandomClient::UsePackerOrPlayer() {
  IAudioFramePlayer& player = *player_.stream;
  DoOneOf(dice_, {
                     [&] { packer_.stream->Start(Maybe(packer_.peer), AnyCodec()); },
                     [&] { packer_.stream->Stop(); },
                     [&] { player.Start(Maybe(player_.peer), dice_.Percent(), dice_.Flag()); },
                     [&] { player.Stop(); },
                     [&] { player.IsTrickPlaying() ? player.StopTrickPlay() : player.StartTrickPlay(AnySpeed()); },
                 });
}

void RandomClient::SteerDevices() {
  const std::wstring id = dice_.OneIn(3) ? dice_.Of({L"default", L"", L"no such device"}) : world_.weather.AnyId();
  int32_t count = 0;
  DoOneOf(dice_, {
                     [&] { engine_->Start(static_cast<AudioEngineFeature>(dice_.Mostly(dice_.Between(0, 4)))); },
                     [&] { dice_.Flag() ? engine_->Stop() : engine_->Start(kFeatureVOIP); },
                     [&] { engine_->ResetRecordingDevice(id.c_str()); },
                     [&] { engine_->ResetPlayoutDevice(id.c_str()); },
                     [&] { engine_->SetRecordfromRenderDevice(!dice_.OneIn(4)); },
                     [&] { dice_.OneIn(4) ? engine_->StopKalaok() : engine_->StartKalaok(); },
                     [&] { engine_->GetRecordingDeviceList(&count), engine_->GetPlayoutDeviceList(nullptr); },
                 });
}

// The comma runs the removal first: the assignment deletes the old peer, and the engine must no
// longer hold it by then. The new peer hears nothing until a later draw registers it.
void RandomClient::ChangeAListener() {
  DoOneOf(dice_, {
                     [&] { engine_->AddAudioEngineNotify(Maybe(event_listener_)); },
                     [&] { engine_->RemoveAudioEngineNotify(event_listener_.get()), event_listener_ = NewPeer(); },
                     [&] { engine_->setlistener(Maybe(raw_audio_listener_)); },
                     [&] { engine_->Removelistener(raw_audio_listener_.get()), raw_audio_listener_ = NewPeer(); },
                     [&] { engine_->StartPlaybackAudioRecord(Maybe(mix_listener_)); },
                     [&] { engine_->StopPlaybackAudioRecord(), mix_listener_ = NewPeer(); },
                 });
}

void RandomClient::UseARecorder() {
  const std::string first = AnyNewFile(), second = AnyNewFile();
  // The text "%s%n" would read and write through arguments that nobody passed if it were taken for
  // a printf format. The paths come from so few names that `first` and `second` may be equal.
  DoOneOf(dice_, {
                     [&] { engine_->StartAudioSaver(dice_.OneIn(10) ? nullptr : first.c_str()); },
                     [&] { engine_->StopAudioSaver(); },
                     [&] {
                       engine_->StartDebugRecording(world_.folder.File(dice_.Of({"", "missing/"})).c_str());
                     },
                     [&] { engine_->WriteEventLog(dice_.Flag() ? "%s%n" : nullptr), engine_->StopDebugRecording(); },
                     [&] { engine_->StartStageDump(first.c_str(), nullptr, nullptr, second.c_str(), first.c_str()); },
                     [&] { engine_->StopStageDump(); },
                     [&] { engine_->OpenTestInputFiles(world_.AnySoundFile().c_str(), first.c_str()); },
                     [&] { engine_->CloseTestInputFiles(); },
                 });
}

void RandomClient::Push() {
  // As floats, noise holds every kind of value that is no sample.
  const Pcm noise = WhiteNoise(dice_.Of({1, 133, 882, 1920, 1920, 9000}), 1, 20000, dice_.Between(1, 100));
  const uint32_t rate_hz = dice_.RateHz(), channels = dice_.Channels();
  const bool is_float = dice_.OneIn(3);
  for (int pushes = dice_.Between(1, 10); pushes > 0; --pushes, Sleep(5)) {
    // Two bytes a sample, and one time in ten a byte too few: 1920 samples give 3840 or 3839
    // bytes, and the latter ends inside a sample.
    engine_->PushOuterData(noise.data(), noise.size() * 2 - dice_.OneIn(10), rate_hz, channels, 0, is_float);
  }
}

void RandomClient::AskForStatistics() {
  std::vector<uint8_t> keys(dice_.Between(0, 40));
  // Bytes 0, 5, 10 and so on are drawn from 0 to 50; the others are drawn only one time in ten and
  // are 0 otherwise.
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = i % 5 == 0 || dice_.OneIn(10) ? dice_.Between(0, 50) : 0;
  // The type is spelled out because the ids and the literals would not deduce to one type. Both
  // streams are asked for their ids whichever value is drawn.
  const uint64_t id = dice_.Of<uint64_t>({capture_.stream->GetId(), render_.stream->GetId(), 0, 1, UINT64_MAX});
  audioEnginePack::PackBuffer buffer;
  audioEnginePack::Pack pack(buffer);
  int32_t length = 0;
  engine_->RequestGlobalStatics(keys.data(), keys.size(), &pack, &length);
  engine_->RequestStreamStatics(id, keys.data(), keys.size(), dice_.OneIn(10) ? nullptr : &pack, &length);
  const Owned<IAudioStaticsReq> request(engine_->CreateAudioStaticsReq());
  engine_->RequestStaticsV3(id, request.get(), reinterpret_cast<const char*>(keys.data()), keys.size());
  request->GetData(&length);
}

}  // namespace test
