#pragma once

/// Everything a client of the audio engine can use.

#include <ravoaudio/api.h>
#include <ravoaudio/audio_accelerate.h>
#include <ravoaudio/audio_block_mixer.h>
#include <ravoaudio/audio_capture.h>
#include <ravoaudio/audio_channel.h>
#include <ravoaudio/audio_codec.h>
#include <ravoaudio/audio_convert.h>
#include <ravoaudio/audio_decoder.h>
#include <ravoaudio/audio_denoise.h>
#include <ravoaudio/audio_encoder.h>
#include <ravoaudio/audio_engine.h>
#include <ravoaudio/audio_engine_notify.h>
#include <ravoaudio/audio_file_player.h>
#include <ravoaudio/audio_frame_packer.h>
#include <ravoaudio/audio_frame_player.h>
#include <ravoaudio/audio_info_notify.h>
#include <ravoaudio/audio_level.h>
#include <ravoaudio/audio_render.h>
#include <ravoaudio/audio_types.h>
#include <ravoaudio/destroy.h>
#include <ravoaudio/dsp.h>
#include <ravoaudio/pack.h>
#include <ravoaudio/playback_audio_record.h>
#include <ravoaudio/statics.h>
#include <ravoaudio/utilities.h>
