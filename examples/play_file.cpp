// Plays one WAV, MP3 or AAC file through the engine.

#include <ravoaudio/ravoaudio.h>
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "common/command_line.h"
#include "common/owned.h"
#include "common/scene.h"

namespace example {
namespace {

using namespace varadid;

constexpr char kUsage[] = "play_file FILE [--out DIR]";

struct EndWatcher final : IAudioFilePlayerNotify {
  // Play polls `ended` while the engine reports the end through this callback, so the flag is
  // atomic.
  void OnPlayEnd() override { ended = true; }

  std::atomic<bool> ended = false;
};

// The player holds the watcher's address. Locals are destroyed in reverse order, so the watcher,
// declared first, is still there when the player goes.
void Play(IAudioEngine& engine, const std::string& path) {
  EndWatcher watcher;
  const Owned<IAudioFilePlayer> player(engine.CreateAudioFilePlayer());
  if (!player->Open(path.c_str())) throw Failure("cannot open " + path + " as a WAV, MP3 or AAC file");
  player->SetNotify(&watcher);
  player->SetVolume(100);
  player->Play();
  engine.Start(kFeatureCommon);

  // Each round waits up to 100 * 50 ms = 5 s, then compares positions: one that has not moved in
  // that time means that nothing is consuming the sound. The start value of -1 lets a first
  // position of 0 pass.
  for (int position_ms = -1; !watcher.ended;) {
    if (position_ms == player->GetPlayPositionMs()) throw Failure("no speaker is playing");
    position_ms = player->GetPlayPositionMs();
    for (int step = 0; step < 100 && !watcher.ended; ++step) Sleep(50);
  }
  Sleep(200);  // The end is still in the device's buffer.
  std::printf("Played %s: %.1f s.\n", path.c_str(), player->GetTotalPlayLengthMS() / 1000.0);
}

void Main(CommandLine arguments) {
  const std::filesystem::path folder = arguments.TakeText("--out", ".");
  const std::string path = arguments.TakeOperand(kUsage);
  arguments.ExpectEnd(kUsage);

  const auto scene = Scene::Make({.device_rate_hz = 44100, .keep_played = true});
  // The engine is a temporary that lives to the end of this statement, so it has been released
  // before the played sound is taken from the scene.
  Play(*Owned<IAudioEngine>(CreateAudioEngine(nullptr, 0, nullptr, nullptr)), path);

  if (const std::optional<Sound> played = scene->TakePlayed()) {
    MakeFolder(folder);
    WriteWav(folder / "speaker.wav", *played);
    std::printf("Listen to %s.\n", (folder / "speaker.wav").string().c_str());
  }
}

}  // namespace
}  // namespace example

int main(int argc, char** argv) { return example::Run("play_file", argc, argv, example::Main); }
