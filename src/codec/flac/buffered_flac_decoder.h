#pragma once

#include <FLAC/stream_decoder.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "codec/flac/flac_input_queue.h"

namespace varadid {

/// libFLAC's stream decoder, turned round: the caller pushes bytes, runs a step and takes 16-bit PCM, and no call ever
/// waits for input. Operations without a comment are the library's own. One thread at a time.
class BufferedFlacDecoder {
 public:
  static constexpr size_t kMaxPcmSamples = 819200;  ///< All channels counted.

  BufferedFlacDecoder();
  BufferedFlacDecoder(const BufferedFlacDecoder&) = delete;
  BufferedFlacDecoder& operator=(const BufferedFlacDecoder&) = delete;
  virtual ~BufferedFlacDecoder();

  /// Nothing else may be called on a decoder that is not valid.
  virtual bool is_valid() const { return decoder_ != nullptr; }

  /// Fails: the Ogg container is not supported.
  virtual bool set_ogg_serial_number(int32_t /*serial*/) { return false; }
  /// On pushed input the check ends with the first frame that process_single() gives or that has to wait for bytes.
  virtual bool set_md5_checking(bool check) { return FLAC__stream_decoder_set_md5_checking(decoder_, check); }
  virtual bool set_metadata_respond(FLAC__MetadataType type) {
    return FLAC__stream_decoder_set_metadata_respond(decoder_, type);
  }
  virtual bool set_metadata_respond_application(const FLAC__byte id[4]) {
    return FLAC__stream_decoder_set_metadata_respond_application(decoder_, id);
  }
  virtual bool set_metadata_respond_all() { return FLAC__stream_decoder_set_metadata_respond_all(decoder_); }
  virtual bool set_metadata_ignore(FLAC__MetadataType type) {
    return FLAC__stream_decoder_set_metadata_ignore(decoder_, type);
  }
  virtual bool set_metadata_ignore_application(const FLAC__byte id[4]) {
    return FLAC__stream_decoder_set_metadata_ignore_application(decoder_, id);
  }
  virtual bool set_metadata_ignore_all() { return FLAC__stream_decoder_set_metadata_ignore_all(decoder_); }

  FLAC__StreamDecoderState get_state() const { return FLAC__stream_decoder_get_state(decoder_); }
  virtual bool get_md5_checking() const { return FLAC__stream_decoder_get_md5_checking(decoder_); }
  virtual FLAC__uint64 get_total_samples() const { return FLAC__stream_decoder_get_total_samples(decoder_); }
  virtual uint32_t get_channels() const { return FLAC__stream_decoder_get_channels(decoder_); }
  virtual FLAC__ChannelAssignment get_channel_assignment() const {
    return FLAC__stream_decoder_get_channel_assignment(decoder_);
  }
  virtual uint32_t get_bits_per_sample() const { return FLAC__stream_decoder_get_bits_per_sample(decoder_); }
  virtual uint32_t get_sample_rate() const { return FLAC__stream_decoder_get_sample_rate(decoder_); }
  virtual uint32_t get_blocksize() const { return FLAC__stream_decoder_get_blocksize(decoder_); }
  virtual bool get_decode_position(FLAC__uint64* position) const {
    return FLAC__stream_decoder_get_decode_position(decoder_, position);
  }

  /// Begins a stream of pushed bytes, with both buffers empty.
  virtual FLAC__StreamDecoderInitStatus init();
  virtual FLAC__StreamDecoderInitStatus init_ogg() { return FLAC__STREAM_DECODER_INIT_STATUS_UNSUPPORTED_CONTAINER; }
  virtual bool finish() { return FLAC__stream_decoder_finish(decoder_); }
  /// These two drop the bytes that the library has seen; those that it has not, and the PCM, stay.
  virtual bool flush();
  virtual bool reset();

  /// Reads all the metadata there is and at most one frame; between frames, only when new bytes have been pushed.
  /// Running out of input is no failure: the unfinished frame or header is kept for the step after the next push.
  virtual bool process_single() { return flac_buffered_decoder_process_frame(); }
  /// These three fail when the input runs out, and can be called again after a push.
  virtual bool process_until_end_of_metadata();
  virtual bool process_until_end_of_stream();
  virtual bool skip_single_frame();
  virtual bool seek_absolute(FLAC__uint64 sample) { return FLAC__stream_decoder_seek_absolute(decoder_, sample); }

  /// Fails, taking nothing, when more than FlacInputQueue::kMaxUnseenBytes would be waiting.
  virtual bool push_input_data(const void* data, uint32_t length);
  /// Appends the interleaved PCM decoded so far: the low 16 bits of each sample, of mono and stereo frames only.
  virtual bool take_pcm_data(std::string& out);

 protected:
  // Reading and writing go through the buffers, so `read_callback` and `write_callback` are never called.
  virtual FLAC__StreamDecoderReadStatus read_callback(FLAC__byte buffer[], size_t* bytes) = 0;
  virtual FLAC__StreamDecoderSeekStatus seek_callback(FLAC__uint64 /*offset*/) {
    return FLAC__STREAM_DECODER_SEEK_STATUS_UNSUPPORTED;
  }
  virtual FLAC__StreamDecoderTellStatus tell_callback(FLAC__uint64* /*offset*/) {
    return FLAC__STREAM_DECODER_TELL_STATUS_UNSUPPORTED;
  }
  virtual FLAC__StreamDecoderLengthStatus length_callback(FLAC__uint64* /*length*/) {
    return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
  }
  virtual bool eof_callback() { return false; }
  virtual FLAC__StreamDecoderWriteStatus write_callback(const FLAC__Frame* frame,
                                                        const FLAC__int32* const channels[]) = 0;
  /// A header that arrives in pieces is read again from its start, so a block may be reported more than once.
  virtual void metadata_callback(const FLAC__StreamMetadata* /*metadata*/) {}
  virtual void error_callback(FLAC__StreamDecoderErrorStatus status) = 0;

  FLAC__StreamDecoderInitStatus InitFile(const char* path);
  FLAC__StreamDecoderInitStatus InitFile(FILE* file);

 private:
  using LibraryCall = FLAC__bool (*)(FLAC__StreamDecoder*);

  static BufferedFlacDecoder& Self(void* client) { return *static_cast<BufferedFlacDecoder*>(client); }
  static FLAC__StreamDecoderReadStatus flac_buffered_read_callback(const FLAC__StreamDecoder* caller,
                                                                   FLAC__byte buffer[], size_t* bytes, void* client);
  static FLAC__StreamDecoderWriteStatus flac_buffered_write_callback(const FLAC__StreamDecoder* caller,
                                                                     const FLAC__Frame* frame,
                                                                     const FLAC__int32* const channels[], void* client);
  static FLAC__StreamDecoderTellStatus OnTell(const FLAC__StreamDecoder* caller, FLAC__uint64* offset, void* client);
  static void OnMetadata(const FLAC__StreamDecoder* caller, const FLAC__StreamMetadata* metadata, void* client);
  static void OnError(const FLAC__StreamDecoder* caller, FLAC__StreamDecoderErrorStatus status, void* client);

  void ClearBuffers(bool reads_file);
  void CheckCaller(const FLAC__StreamDecoder* caller) const;
  bool flac_buffered_decoder_process_frame();
  void ForgetFrameNumber();
  bool Run(LibraryCall call);
  void ReleaseDecodedInput();
  void RewindAfterRunningDry(FLAC__StreamDecoderState state);
  bool StoreFrame(const FLAC__FrameHeader& header, const FLAC__int32* const channels[]);

  FLAC__StreamDecoder* const decoder_;
  FlacInputQueue input_;
  std::vector<int16_t> pcm_;
  bool reads_file_ = false;
  bool asking_position_ = false;                        // The next tell is our own, not the subclass's business.
  bool frame_decoded_ = false;                          // In the current step.
  std::optional<FLAC__StreamDecoderState> ran_dry_in_;  // During the latest call of the library.
};

/// The same over a file, which the library reads itself and closes in finish().
class BufferedFlacFileDecoder : public BufferedFlacDecoder {
 public:
  using BufferedFlacDecoder::init;
  using BufferedFlacDecoder::init_ogg;

  virtual FLAC__StreamDecoderInitStatus init(const std::string& path) { return InitFile(path.c_str()); }
  virtual FLAC__StreamDecoderInitStatus init(const char* path) { return InitFile(path); }
  virtual FLAC__StreamDecoderInitStatus init(FILE* file) { return InitFile(file); }
  virtual FLAC__StreamDecoderInitStatus init_ogg(const std::string& /*path*/) { return init_ogg(); }
  virtual FLAC__StreamDecoderInitStatus init_ogg(const char* /*path*/) { return init_ogg(); }
  virtual FLAC__StreamDecoderInitStatus init_ogg(FILE* /*file*/) { return init_ogg(); }

 protected:
  FLAC__StreamDecoderReadStatus read_callback(FLAC__byte /*buffer*/[], size_t* /*bytes*/) override {
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  }
};

}  // namespace varadid
