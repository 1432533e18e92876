/*
 * Drives libFLAC's stream encoder and routes its output. init() registers static callbacks that
 * recover the object from the client pointer and forward to its virtual methods. Encoded bytes
 * gather in encoded_ until take_encoded_data() hands them on and empties it. The file variant goes
 * round that store: the library writes the file itself and reports only progress.
 */
#include "codec/flac/buffered_flac_encoder.h"

#include <vector>

namespace varadid {

BufferedFlacEncoder::BufferedFlacEncoder() : encoder_(FLAC__stream_encoder_new()) {}

BufferedFlacEncoder::~BufferedFlacEncoder() {
  // Deleting finishes the encoder without writing its last block, which would call back into a subclass that is gone.
  if (encoder_ != nullptr) FLAC__stream_encoder_delete(encoder_);
}

// Each entry must point to a holder, as none is checked for null.
bool BufferedFlacEncoder::set_metadata(const FlacMetadata* const blocks[], uint32_t count) {
  std::vector<FLAC__StreamMetadata*> records(count);  // The library copies the array.
  for (uint32_t i = 0; i < count; ++i) records[i] = blocks[i]->get();
  return FLAC__stream_encoder_set_metadata(encoder_, records.data(), count);
}

FLAC__StreamEncoderInitStatus BufferedFlacEncoder::init() {
  // The library writes the stream header from inside the init call below, so clearing after it
  // would lose the header.
  encoded_.clear();
  using Caller = const FLAC__StreamEncoder*;
  const auto on_seek = [](Caller, FLAC__uint64 offset, void* client) { return Self(client).seek_callback(offset); };
  const auto on_tell = [](Caller, FLAC__uint64* offset, void* client) { return Self(client).tell_callback(offset); };
  const auto on_metadata = [](Caller, const FLAC__StreamMetadata* block, void* client) {
    Self(client).metadata_callback(block);
  };
  return FLAC__stream_encoder_init_stream(encoder_, flac_buffered_encoder_write_callback, on_seek, on_tell, on_metadata,
                                          this);
}

bool BufferedFlacEncoder::take_encoded_data(std::string& out) {
  if (encoded_.empty()) return false;
  out += encoded_;
  encoded_.clear();
  return true;
}

FLAC__StreamEncoderWriteStatus BufferedFlacEncoder::flac_buffered_encoder_write_callback(
    const FLAC__StreamEncoder* /*caller*/, const FLAC__byte buffer[], size_t bytes, uint32_t samples, uint32_t frame,
    void* client) {
  BufferedFlacEncoder& self = Self(client);
  // Tested before the append, so a refused write leaves the waiting bytes as they were. Reaching
  // the limit exactly still passes.
  if (self.encoded_.size() + bytes > kMaxFlacEncodedBytes) return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  self.encoded_.append(reinterpret_cast<const char*>(buffer), bytes);
  return self.write_callback(buffer, bytes, samples, frame);
}

BufferedFlacFileEncoder::~BufferedFlacFileEncoder() {
  // The base destructor would drop the last block, so the file is completed here. Progress
  // reported now reaches this class's own progress_callback(), since a subclass's part is already
  // destroyed.
  if (library_encoder() != nullptr) FLAC__stream_encoder_finish(library_encoder());
}

FLAC__StreamEncoderInitStatus BufferedFlacFileEncoder::init(const char* path) {
  return FLAC__stream_encoder_init_file(library_encoder(), path, OnProgress, this);
}

FLAC__StreamEncoderInitStatus BufferedFlacFileEncoder::init(FILE* file) {
  return FLAC__stream_encoder_init_FILE(library_encoder(), file, OnProgress, this);
}

void BufferedFlacFileEncoder::OnProgress(const FLAC__StreamEncoder* /*caller*/, FLAC__uint64 bytes,
                                         FLAC__uint64 samples, uint32_t frames, uint32_t total_frames_estimate,
                                         void* client) {
  // Both file variants of init() pass a BufferedFlacFileEncoder pointer, so the cast must name
  // that type and not the base.
  static_cast<BufferedFlacFileEncoder*>(client)->progress_callback(bytes, samples, frames, total_frames_estimate);
}

}  // namespace varadid
