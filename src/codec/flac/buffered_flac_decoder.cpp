/*
 * Feeds libFLAC, which pulls its input, from bytes that the caller pushes. The processing steps go
 * through Run: the library reads from input_ by callback, and finished frames are interleaved into
 * pcm_ until take_pcm_data hands them over. When input_ runs dry, the read callback aborts the
 * library, and Run rewinds the queue and flushes or resets the decoder, so that the unfinished
 * part is read again after the next push. With reads_file_ set the library reads for itself, and
 * input_ has no part in decoding.
 */
#include "codec/flac/buffered_flac_decoder.h"

#include "codec/codec_base.h"

namespace varadid {
namespace {

// Tells whether an interrupted read has to start over with the header or only with a frame.
bool IsInHeader(FLAC__StreamDecoderState state) {
  return state == FLAC__STREAM_DECODER_SEARCH_FOR_METADATA || state == FLAC__STREAM_DECODER_READ_METADATA;
}

}  // namespace

BufferedFlacDecoder::BufferedFlacDecoder() : decoder_(FLAC__stream_decoder_new()) {}

BufferedFlacDecoder::~BufferedFlacDecoder() {
  // The library returns null when it cannot allocate a decoder; is_valid() reports that.
  if (decoder_ == nullptr) return;
  FLAC__stream_decoder_finish(decoder_);
  FLAC__stream_decoder_delete(decoder_);
}

FLAC__StreamDecoderInitStatus BufferedFlacDecoder::init() {
  ClearBuffers(/*reads_file=*/false);
  using Caller = const FLAC__StreamDecoder*;
  // Lambdas without captures convert to the C function pointers the library wants, and pass the
  // call on to the subclass's virtual methods. Tell goes through OnTell instead, which also
  // answers our own question about the position.
  const auto on_seek = [](Caller, FLAC__uint64 offset, void* client) { return Self(client).seek_callback(offset); };
  const auto on_length = [](Caller, FLAC__uint64* length, void* client) {
    return Self(client).length_callback(length);
  };
  const auto on_eof = [](Caller, void* client) -> FLAC__bool { return Self(client).eof_callback(); };
  return FLAC__stream_decoder_init_stream(decoder_, flac_buffered_read_callback, on_seek, OnTell, on_length, on_eof,
                                          flac_buffered_write_callback, OnMetadata, OnError, this);
}

FLAC__StreamDecoderInitStatus BufferedFlacDecoder::InitFile(const char* path) {
  ClearBuffers(/*reads_file=*/true);
  return FLAC__stream_decoder_init_file(decoder_, path, flac_buffered_write_callback, OnMetadata, OnError, this);
}

FLAC__StreamDecoderInitStatus BufferedFlacDecoder::InitFile(FILE* file) {
  ClearBuffers(/*reads_file=*/true);
  return FLAC__stream_decoder_init_FILE(decoder_, file, flac_buffered_write_callback, OnMetadata, OnError, this);
}

void BufferedFlacDecoder::ClearBuffers(bool reads_file) {
  input_ = {};
  pcm_.clear();
  reads_file_ = reads_file;
}

bool BufferedFlacDecoder::flush() {
  // The flush makes the library discard what it has read ahead, so the queue gives up the same
  // bytes.
  input_.ReleaseSeen();
  return FLAC__stream_decoder_flush(decoder_);
}

bool BufferedFlacDecoder::reset() {
  input_.ReleaseSeen();
  return FLAC__stream_decoder_reset(decoder_);
}

// The library's single step may yield just a metadata block, so this repeats it until the write
// callback reports a frame or nothing more can be done.
bool BufferedFlacDecoder::flac_buffered_decoder_process_frame() {
  frame_decoded_ = false;
  while (!frame_decoded_) {
    const FLAC__StreamDecoderState state = get_state();
    if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED) return true;
    // Between frames, a run without new bytes could only run dry again. A file has no queue to
    // ask.
    if (state == FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC && !reads_file_ && !input_.HasUnseen()) return true;
    // Running dry counts as success here; any other failure of the library does not.
    if (!Run(FLAC__stream_decoder_process_single)) return ran_dry_in_.has_value();
  }
  if (!reads_file_) ForgetFrameNumber();
  return true;
}

// Where frame numbers jump, the library fills the gap with silence and blanks the frame after it. Our caller has made
// up for lost frames already, so each frame is decoded as if it were the first.
void BufferedFlacDecoder::ForgetFrameNumber() {
  // The flush below discards the library's read-ahead. The decoded frame has already been
  // released, so rewinding offers again just the bytes behind it.
  input_.Rewind();
  FLAC__stream_decoder_flush(decoder_);
}

bool BufferedFlacDecoder::process_until_end_of_metadata() {
  return Run(FLAC__stream_decoder_process_until_end_of_metadata);
}

bool BufferedFlacDecoder::process_until_end_of_stream() {
  // In two runs, so that running dry in the first frame does not rewind into the header.
  return process_until_end_of_metadata() && Run(FLAC__stream_decoder_process_until_end_of_stream);
}

bool BufferedFlacDecoder::skip_single_frame() { return Run(FLAC__stream_decoder_skip_single_frame); }

bool BufferedFlacDecoder::Run(LibraryCall call) {
  // Cleared before the call, because the read callback keeps only the first state it notes.
  ran_dry_in_.reset();
  const bool succeeded = call(decoder_) != 0;
  // The library's own result says nothing here, since our callback made it abort. The rewind waits
  // until the call has returned, as the decoder cannot be flushed while it is still at work.
  if (ran_dry_in_) {
    RewindAfterRunningDry(*ran_dry_in_);
    return false;
  }
  // In this state the library stands between frames, so everything before its position is finished
  // with.
  if (get_state() == FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC) ReleaseDecodedInput();
  return succeeded;
}

// The library reads ahead. It tells how far it has really got by asking for our position and subtracting what it holds.
void BufferedFlacDecoder::ReleaseDecodedInput() {
  if (reads_file_) return;
  FLAC__uint64 decoded_bytes = 0;
  // While this is set, OnTell answers with the queue's position. If that is 5000 and the library
  // still holds 1200 bytes undecoded, it reports 3800, and the queue can let go of what lies
  // before. Cleared at once, so that other tells reach the subclass.
  asking_position_ = true;
  const bool known = FLAC__stream_decoder_get_decode_position(decoder_, &decoded_bytes) != 0;
  asking_position_ = false;
  if (known) input_.Release(static_cast<size_t>(decoded_bytes));
}

void BufferedFlacDecoder::RewindAfterRunningDry(FLAC__StreamDecoderState state) {
  // Bytes passed over in the search for a frame start need no second search; those of a frame
  // already begun do.
  if (state == FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC) input_.ReleaseSearched();
  input_.Rewind();
  // A reset makes the library look for metadata again. A flush goes straight to the search for
  // frames, which would lose an unfinished header but keeps a finished one.
  if (IsInHeader(state)) {
    FLAC__stream_decoder_reset(decoder_);
  } else {
    FLAC__stream_decoder_flush(decoder_);
  }
}

bool BufferedFlacDecoder::push_input_data(const void* data, uint32_t length) {
  return input_.Push({static_cast<const uint8_t*>(data), length});
}

bool BufferedFlacDecoder::take_pcm_data(std::string& out) {
  if (!pcm_.empty()) AppendPcm(pcm_, out);
  // The samples are handed over once; this also makes room for StoreFrame.
  pcm_.clear();
  return true;
}

FLAC__StreamDecoderReadStatus BufferedFlacDecoder::flac_buffered_read_callback(const FLAC__StreamDecoder* caller,
                                                                               FLAC__byte buffer[], size_t* bytes,
                                                                               void* client) {
  if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  BufferedFlacDecoder& self = Self(client);
  self.CheckCaller(caller);
  *bytes = self.input_.Read({buffer, *bytes});
  // A partial read is enough for the library. On an empty one the state is noted before the abort
  // changes it, because the rewind depends on where the input ended.
  if (*bytes > 0) return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  // Told to continue, the library would ask again for ever.
  if (!self.ran_dry_in_) self.ran_dry_in_ = self.get_state();
  return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
}

FLAC__StreamDecoderWriteStatus BufferedFlacDecoder::flac_buffered_write_callback(const FLAC__StreamDecoder* caller,
                                                                                 const FLAC__Frame* frame,
                                                                                 const FLAC__int32* const channels[],
                                                                                 void* client) {
  BufferedFlacDecoder& self = Self(client);
  self.CheckCaller(caller);
  // One run may decode many frames. Releasing each as it is finished means that running dry in a
  // later one does not bring this one back a second time.
  self.ReleaseDecodedInput();
  self.frame_decoded_ = true;
  return self.StoreFrame(frame->header, channels) ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE
                                                  : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
}

bool BufferedFlacDecoder::StoreFrame(const FLAC__FrameHeader& header, const FLAC__int32* const channels[]) {
  // Such a frame is left out, but true lets decoding go on.
  if (header.channels > 2) {
    std::fputs("channel no support:\n", stdout);
    return true;
  }
  const size_t start = pcm_.size();
  const size_t samples = size_t{header.blocksize} * header.channels;
  // Written as a subtraction so that it cannot overflow; pcm_ never exceeds the limit. 819200
  // samples hold 100 stereo frames of 4096, so without a take_pcm_data the next one aborts the
  // library, which then stays aborted until a flush or reset.
  if (samples > kMaxPcmSamples - start) return false;
  pcm_.resize(start + samples);
  for (size_t channel = 0; channel < header.channels; ++channel) {
    for (size_t i = 0; i < header.blocksize; ++i) {
      // In stereo with start 0, sample 3 of channel 1 goes to index 3 * 2 + 1 = 7.
      pcm_[start + i * header.channels + channel] = static_cast<int16_t>(channels[channel][i]);
    }
  }
  return true;
}

FLAC__StreamDecoderTellStatus BufferedFlacDecoder::OnTell(const FLAC__StreamDecoder* /*caller*/, FLAC__uint64* offset,
                                                          void* client) {
  BufferedFlacDecoder& self = Self(client);
  // Only the question from ReleaseDecodedInput is answered from the queue.
  if (!self.asking_position_) return self.tell_callback(offset);
  *offset = self.input_.position();
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

void BufferedFlacDecoder::OnMetadata(const FLAC__StreamDecoder* /*caller*/, const FLAC__StreamMetadata* metadata,
                                     void* client) {
  Self(client).metadata_callback(metadata);
}

void BufferedFlacDecoder::OnError(const FLAC__StreamDecoder* /*caller*/, FLAC__StreamDecoderErrorStatus status,
                                  void* client) {
  BufferedFlacDecoder& self = Self(client);
  if (!self.ran_dry_in_) self.error_callback(status);  // What is merely incomplete is not damaged.
}

void BufferedFlacDecoder::CheckCaller(const FLAC__StreamDecoder* caller) const {
  // A mismatch is only reported; the callback carries on.
  if (caller != decoder_) std::fputs("read data point error!\n", stdout);
}

}  // namespace varadid
