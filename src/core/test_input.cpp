#include "core/test_input.h"

#include <cstdio>

#include "core/pcm_block.h"

namespace varadid {

using vozerididozirar::ScopedFile;

void TestInput::Open(const char* path) {
  file_.Replace([path] {
    ScopedFile file = vozerididozirar::OpenUtf8File(path, "rb");
    return file ? std::make_unique<ScopedFile>(std::move(file)) : nullptr;
  });
}

void TestInput::Overwrite(vozerididozirar::AudioFrame& frame) {
  file_.Use([&frame](const ScopedFile& file) {
    const auto read_block = [&] { return std::fread(frame.samples, BlockOf(frame).bytes, 1, file.get()) == 1; };
    if (read_block()) return;
    std::rewind(file.get());
    read_block();
  });
}

}  // namespace varadid
