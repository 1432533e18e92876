/*
 * Wraps libFLAC's stream encoder in virtual methods that mostly pass straight to the library, and
 * adds a store in memory for the encoded bytes. Settings come first, then init() starts the
 * stream, the process methods feed samples, and take_encoded_data() collects what has come out
 * until finish() ends the stream. Subclasses hear of events through protected callbacks, of which
 * write_callback() is the one they must supply. The file variant shares settings and feeding but
 * leaves the output to the library.
 */
#pragma once

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "codec/codec_base.h"
#include "system/freed_by.h"

namespace varadid {

/// Owns a block made by the library's `FLAC__metadata_object_new`.
using FlacMetadata = vozerididozirar::FreedBy<FLAC__StreamMetadata, FLAC__metadata_object_delete>;

/// libFLAC's stream encoder, writing into memory: the caller feeds samples and takes the encoded bytes. Encoding fails
/// when more than kMaxFlacEncodedBytes would be waiting. Operations without a comment are the library's own.
/// One thread at a time.
class BufferedFlacEncoder {
 public:
  // A failed allocation in the library does not throw: encoder_ is then null, which is_valid()
  // reports.
  BufferedFlacEncoder();
  // Two objects would delete the same handle, and the library keeps a pointer to this object as
  // its client, so it can be neither copied nor moved.
  BufferedFlacEncoder(const BufferedFlacEncoder&) = delete;
  BufferedFlacEncoder& operator=(const BufferedFlacEncoder&) = delete;
  virtual ~BufferedFlacEncoder();

  /// Nothing else may be called on an encoder that is not valid.
  virtual bool is_valid() const { return encoder_ != nullptr; }

  /// Fails: the Ogg container is not supported.
  virtual bool set_ogg_serial_number(int32_t /*serial*/) { return false; }
  // Like the other setters, this is refused once init() has succeeded, until finish(). With it on,
  // the library decodes its own output and compares, so a mismatch makes a process call fail.
  virtual bool set_verify(bool value) { return FLAC__stream_encoder_set_verify(encoder_, value); }
  virtual bool set_streamable_subset(bool value) { return FLAC__stream_encoder_set_streamable_subset(encoder_, value); }
  virtual bool set_channels(uint32_t value) { return FLAC__stream_encoder_set_channels(encoder_, value); }
  virtual bool set_bits_per_sample(uint32_t value) { return FLAC__stream_encoder_set_bits_per_sample(encoder_, value); }
  virtual bool set_sample_rate(uint32_t value) { return FLAC__stream_encoder_set_sample_rate(encoder_, value); }
  // A level is a bundle of settings: it overwrites mid-side stereo, apodization, the predictor and
  // the partition settings. Call it before any of those setters, or their values are lost.
  virtual bool set_compression_level(uint32_t value) {
    return FLAC__stream_encoder_set_compression_level(encoder_, value);
  }
  // Zero leaves the choice to the library, which makes it during init().
  virtual bool set_blocksize(uint32_t value) { return FLAC__stream_encoder_set_blocksize(encoder_, value); }
  virtual bool set_do_mid_side_stereo(bool value) {
    return FLAC__stream_encoder_set_do_mid_side_stereo(encoder_, value);
  }
  // Takes effect only with two channels and mid-side stereo switched on; the library clears it at
  // init() otherwise.
  virtual bool set_loose_mid_side_stereo(bool value) {
    return FLAC__stream_encoder_set_loose_mid_side_stereo(encoder_, value);
  }
  // The library parses the text and skips entries it does not know, so true does not prove that
  // each was understood.
  virtual bool set_apodization(const char* value) { return FLAC__stream_encoder_set_apodization(encoder_, value); }
  virtual bool set_max_lpc_order(uint32_t value) { return FLAC__stream_encoder_set_max_lpc_order(encoder_, value); }
  // Zero lets the library pick a precision.
  virtual bool set_qlp_coeff_precision(uint32_t value) {
    return FLAC__stream_encoder_set_qlp_coeff_precision(encoder_, value);
  }
  virtual bool set_do_qlp_coeff_prec_search(bool value) {
    return FLAC__stream_encoder_set_do_qlp_coeff_prec_search(encoder_, value);
  }
  virtual bool set_do_escape_coding(bool value) { return FLAC__stream_encoder_set_do_escape_coding(encoder_, value); }
  virtual bool set_do_exhaustive_model_search(bool value) {
    return FLAC__stream_encoder_set_do_exhaustive_model_search(encoder_, value);
  }
  virtual bool set_min_residual_partition_order(uint32_t value) {
    return FLAC__stream_encoder_set_min_residual_partition_order(encoder_, value);
  }
  // A minimum above the maximum is lowered to it at init(): 6 and 4 become 4 and 4.
  virtual bool set_max_residual_partition_order(uint32_t value) {
    return FLAC__stream_encoder_set_max_residual_partition_order(encoder_, value);
  }
  virtual bool set_rice_parameter_search_dist(uint32_t value) {
    return FLAC__stream_encoder_set_rice_parameter_search_dist(encoder_, value);
  }
  // The estimate goes into the header that init() writes, and stays there when the output cannot
  // seek back for a correction.
  virtual bool set_total_samples_estimate(FLAC__uint64 value) {
    return FLAC__stream_encoder_set_total_samples_estimate(encoder_, value);
  }
  /// The blocks must live until finish().
  virtual bool set_metadata(const FlacMetadata* const blocks[], uint32_t count);
  // The records are borrowed here too: the library copies the array of pointers, not what they
  // point to.
  virtual bool set_metadata(FLAC__StreamMetadata* blocks[], uint32_t count) {
    return FLAC__stream_encoder_set_metadata(encoder_, blocks, count);
  }

  // Tells why init() or a process call failed. A write refused for want of room shows as a client
  // error.
  FLAC__StreamEncoderState get_state() const { return FLAC__stream_encoder_get_state(encoder_); }
  // Has meaning only with verification on; otherwise the library reports an uninitialized decoder.
  virtual FLAC__StreamDecoderState get_verify_decoder_state() const {
    return FLAC__stream_encoder_get_verify_decoder_state(encoder_);
  }
  // Describes the mismatch that verification found, so ask after the state reports one. The
  // library skips null pointers.
  virtual void get_verify_decoder_error_stats(FLAC__uint64* absolute_sample, uint32_t* frame, uint32_t* channel,
                                              uint32_t* sample, FLAC__int32* expected, FLAC__int32* got) const {
    FLAC__stream_encoder_get_verify_decoder_error_stats(encoder_, absolute_sample, frame, channel, sample, expected,
                                                        got);
  }
  // The getters give the values in force, which init() may have adjusted since they were set.
  virtual bool get_verify() const { return FLAC__stream_encoder_get_verify(encoder_); }
  virtual bool get_streamable_subset() const { return FLAC__stream_encoder_get_streamable_subset(encoder_); }
  virtual bool get_do_mid_side_stereo() const { return FLAC__stream_encoder_get_do_mid_side_stereo(encoder_); }
  virtual bool get_loose_mid_side_stereo() const { return FLAC__stream_encoder_get_loose_mid_side_stereo(encoder_); }
  virtual uint32_t get_channels() const { return FLAC__stream_encoder_get_channels(encoder_); }
  virtual uint32_t get_bits_per_sample() const { return FLAC__stream_encoder_get_bits_per_sample(encoder_); }
  virtual uint32_t get_sample_rate() const { return FLAC__stream_encoder_get_sample_rate(encoder_); }
  // After init() this is the size actually used, even if zero was set.
  virtual uint32_t get_blocksize() const { return FLAC__stream_encoder_get_blocksize(encoder_); }
  virtual uint32_t get_max_lpc_order() const { return FLAC__stream_encoder_get_max_lpc_order(encoder_); }
  virtual uint32_t get_qlp_coeff_precision() const { return FLAC__stream_encoder_get_qlp_coeff_precision(encoder_); }
  virtual bool get_do_qlp_coeff_prec_search() const {
    return FLAC__stream_encoder_get_do_qlp_coeff_prec_search(encoder_);
  }
  virtual bool get_do_escape_coding() const { return FLAC__stream_encoder_get_do_escape_coding(encoder_); }
  virtual bool get_do_exhaustive_model_search() const {
    return FLAC__stream_encoder_get_do_exhaustive_model_search(encoder_);
  }
  virtual uint32_t get_min_residual_partition_order() const {
    return FLAC__stream_encoder_get_min_residual_partition_order(encoder_);
  }
  virtual uint32_t get_max_residual_partition_order() const {
    return FLAC__stream_encoder_get_max_residual_partition_order(encoder_);
  }
  virtual uint32_t get_rice_parameter_search_dist() const {
    return FLAC__stream_encoder_get_rice_parameter_search_dist(encoder_);
  }
  virtual FLAC__uint64 get_total_samples_estimate() const {
    return FLAC__stream_encoder_get_total_samples_estimate(encoder_);
  }

  /// Begins a stream. Its header is then waiting to be taken, and nothing else.
  virtual FLAC__StreamEncoderInitStatus init();
  // Answers without touching the library, so a plain init() can still follow.
  virtual FLAC__StreamEncoderInitStatus init_ogg() { return FLAC__STREAM_ENCODER_INIT_STATUS_UNSUPPORTED_CONTAINER; }
  // Encodes the samples still held as a last block, which may be short. Its bytes land in
  // encoded_, so take them afterwards and before the next init(), which clears them. The library
  // also puts its settings back to the defaults, so a second stream must be configured anew.
  virtual bool finish() { return FLAC__stream_encoder_finish(encoder_); }
  // Takes one pointer per channel. The library may call back with none, one or several blocks
  // before this returns, depending on how many the samples complete.
  virtual bool process(const FLAC__int32* const channels[], uint32_t samples) {
    return FLAC__stream_encoder_process(encoder_, channels, samples);
  }
  // The count is per channel: 4096 samples in stereo are 8192 values.
  virtual bool process_interleaved(const FLAC__int32 interleaved[], uint32_t samples) {
    return FLAC__stream_encoder_process_interleaved(encoder_, interleaved, samples);
  }

  /// Appends the bytes encoded so far; false when there are none.
  virtual bool take_encoded_data(std::string& out);

 protected:
  /// Only the Ogg container would read.
  virtual FLAC__StreamEncoderReadStatus read_callback(FLAC__byte /*buffer*/[], size_t* /*bytes*/) {
    return FLAC__STREAM_ENCODER_READ_STATUS_UNSUPPORTED;
  }
  /// Called once the bytes are stored.
  virtual FLAC__StreamEncoderWriteStatus write_callback(const FLAC__byte buffer[], size_t bytes, uint32_t samples,
                                                        uint32_t frame) = 0;
  // With seeking refused, the library leaves the header as init() wrote it, and does not treat
  // that as an error.
  virtual FLAC__StreamEncoderSeekStatus seek_callback(FLAC__uint64 /*offset*/) {
    return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
  }
  // A subclass that supports seeking must override this too, because the library learns from it
  // where the header's parts begin.
  virtual FLAC__StreamEncoderTellStatus tell_callback(FLAC__uint64* /*offset*/) {
    return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
  }
  // Called from finish() with the final stream info, which lets a subclass learn the length and
  // checksum even if the output cannot seek.
  virtual void metadata_callback(const FLAC__StreamMetadata* /*metadata*/) {}

  // Lends the handle to subclasses; this class still deletes it.
  FLAC__StreamEncoder* library_encoder() const { return encoder_; }

 private:
  // The void pointer must have started as a BufferedFlacEncoder pointer, which is what the base
  // init() passes.
  static BufferedFlacEncoder& Self(void* client) { return *static_cast<BufferedFlacEncoder*>(client); }
  static FLAC__StreamEncoderWriteStatus flac_buffered_encoder_write_callback(const FLAC__StreamEncoder* caller,
                                                                             const FLAC__byte buffer[], size_t bytes,
                                                                             uint32_t samples, uint32_t frame,
                                                                             void* client);

  FLAC__StreamEncoder* const encoder_;
  // Bytes waiting to be taken, at most kMaxFlacEncodedBytes.
  std::string encoded_;
};

/// The same into a file, which the library writes itself and closes in finish().
class BufferedFlacFileEncoder : public BufferedFlacEncoder {
 public:
  ~BufferedFlacFileEncoder() override;  ///< Completes the file.

  using BufferedFlacEncoder::init;
  using BufferedFlacEncoder::init_ogg;

  virtual FLAC__StreamEncoderInitStatus init(const std::string& path) { return init(path.c_str()); }
  // The library takes a null path to mean standard output.
  virtual FLAC__StreamEncoderInitStatus init(const char* path);
  // After success the library owns the file handle, so the caller must not close it.
  virtual FLAC__StreamEncoderInitStatus init(FILE* file);
  // Calls the inherited version, which stays visible only through the using declaration above. No
  // file is created.
  virtual FLAC__StreamEncoderInitStatus init_ogg(const std::string& /*path*/) { return init_ogg(); }
  virtual FLAC__StreamEncoderInitStatus init_ogg(const char* /*path*/) { return init_ogg(); }
  virtual FLAC__StreamEncoderInitStatus init_ogg(FILE* /*file*/) { return init_ogg(); }

 protected:
  virtual void progress_callback(FLAC__uint64 /*bytes*/, FLAC__uint64 /*samples*/, uint32_t /*frames*/,
                                 uint32_t /*total_frames_estimate*/) {}
  // Reached only through the inherited init() without arguments, as the file variants register no
  // write callback. Refusing makes that init() fail when the header is written.
  FLAC__StreamEncoderWriteStatus write_callback(const FLAC__byte /*buffer*/[], size_t /*bytes*/, uint32_t /*samples*/,
                                                uint32_t /*frame*/) override {
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }

 private:
  static void OnProgress(const FLAC__StreamEncoder* caller, FLAC__uint64 bytes, FLAC__uint64 samples, uint32_t frames,
                         uint32_t total_frames_estimate, void* client);
};

}  // namespace varadid
