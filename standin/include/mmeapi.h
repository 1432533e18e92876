// The wave and mixer calls. Part of <mmsystem.h>.
#pragma once

#include <mmreg.h>
#include <timeapi.h>

using HWAVEOUT = struct StandinWaveOut*;
using HWAVEIN = struct StandinWaveIn*;
using HMIXER = struct StandinMixer*;
using HMIXEROBJ = struct StandinMixerObject*;

// Zero is the one value for success. The wave codes start at 0x20 and the mixer codes at 0x400, so
// a single MMRESULT can carry any of them without a clash.
inline constexpr DWORD MMSYSERR_NOERROR = 0x0;
inline constexpr DWORD MMSYSERR_ERROR = 0x1;
inline constexpr DWORD MMSYSERR_BADDEVICEID = 0x2;
inline constexpr DWORD MMSYSERR_INVALHANDLE = 0x5;
inline constexpr DWORD MMSYSERR_NODRIVER = 0x6;
inline constexpr DWORD MMSYSERR_NOTSUPPORTED = 0x8;
inline constexpr DWORD MMSYSERR_INVALPARAM = 0xb;
inline constexpr DWORD WAVERR_BADFORMAT = 0x20;
inline constexpr DWORD WAVERR_STILLPLAYING = 0x21;
inline constexpr DWORD WAVERR_UNPREPARED = 0x22;
inline constexpr DWORD MIXERR_INVALLINE = 0x400;
inline constexpr DWORD MIXERR_INVALCONTROL = 0x401;
// Not a result code, though it follows them: the length in characters of a buffer for the error
// text calls.
inline constexpr DWORD MAXERRORLENGTH = 0x100;

// All 32 bits are set. Where a parameter is a UINT_PTR, a 64-bit build widens this to
// 0x00000000ffffffff, which differs from a UINT_PTR of -1.
inline constexpr DWORD WAVE_MAPPER = 0xffffffff;
inline constexpr DWORD CALLBACK_NULL = 0x0;
// A flag for the open calls, which makes them test the format and open nothing. The next two share
// its prefix but are bits of dwFormats, and the format tags in mmreg.h are a third set, where
// WAVE_FORMAT_PCM is 1 too.
inline constexpr DWORD WAVE_FORMAT_QUERY = 0x1;
inline constexpr DWORD WAVE_FORMAT_48M16 = 0x4000;
inline constexpr DWORD WAVE_FORMAT_48S16 = 0x8000;
// Bits of WAVEHDR::dwFlags, to be tested by mask: a finished buffer that is still prepared reads
// 0x1 | 0x2 = 0x3, so comparing for equality with WHDR_DONE would miss it.
inline constexpr DWORD WHDR_DONE = 0x1;
inline constexpr DWORD WHDR_PREPARED = 0x2;
inline constexpr DWORD WHDR_INQUEUE = 0x10;
inline constexpr DWORD TIME_SAMPLES = 0x2;

inline constexpr DWORD WAVECAPS_PITCH = 0x1;
inline constexpr DWORD WAVECAPS_PLAYBACKRATE = 0x2;
inline constexpr DWORD WAVECAPS_VOLUME = 0x4;
inline constexpr DWORD WAVECAPS_LRVOLUME = 0x8;
inline constexpr DWORD WAVECAPS_SYNC = 0x10;
inline constexpr DWORD WAVECAPS_SAMPLEACCURATE = 0x20;

// These say how to read an HMIXEROBJ argument. Compare the whole top digit: 0x90000000 &
// 0xa0000000 is 0x80000000, so a bit test would take one kind of wave handle for the other, and
// the mixer value, being zero, has no bit to test.
inline constexpr DWORD MIXER_OBJECTF_MIXER = 0x0;
inline constexpr DWORD MIXER_OBJECTF_HWAVEOUT = 0x90000000;
inline constexpr DWORD MIXER_OBJECTF_HWAVEIN = 0xa0000000;
inline constexpr DWORD MIXER_GETLINEINFOF_DESTINATION = 0x0;
inline constexpr DWORD MIXER_GETLINEINFOF_SOURCE = 0x1;
inline constexpr DWORD MIXER_GETLINECONTROLSF_ALL = 0x0;
inline constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYID = 0x1;
inline constexpr DWORD MIXER_GETCONTROLDETAILSF_VALUE = 0x0;
inline constexpr DWORD MIXER_SETCONTROLDETAILSF_VALUE = 0x0;

inline constexpr DWORD MIXERLINE_LINEF_ACTIVE = 0x1;
inline constexpr DWORD MIXERLINE_LINEF_DISCONNECTED = 0x8000;
inline constexpr DWORD MIXERLINE_LINEF_SOURCE = 0x80000000;

inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_UNDEFINED = 0x0;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_DIGITAL = 0x1;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_LINE = 0x2;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_MONITOR = 0x3;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 0x4;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_HEADPHONES = 0x5;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_TELEPHONE = 0x6;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 0x7;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_VOICEIN = 0x8;
// Sources are numbered from 0x1000 and destinations from 0, so dropping that bit would turn a
// microphone, 0x1003, into a monitor, 0x3.
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED = 0x1000;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_DIGITAL = 0x1001;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER = 0x1004;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC = 0x1005;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE = 0x1006;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER = 0x1007;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY = 0x1009;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_ANALOG = 0x100a;

inline constexpr DWORD MIXERLINE_TARGETTYPE_UNDEFINED = 0x0;
inline constexpr DWORD MIXERLINE_TARGETTYPE_WAVEOUT = 0x1;
inline constexpr DWORD MIXERLINE_TARGETTYPE_WAVEIN = 0x2;
inline constexpr DWORD MIXERLINE_TARGETTYPE_MIDIOUT = 0x3;
inline constexpr DWORD MIXERLINE_TARGETTYPE_MIDIIN = 0x4;

// A control type holds its class in the top four bits and its units in bits 16 to 23.
// MIXERCONTROL_CONTROLTYPE_VOLUME, 0x50030001, gives 0x50000000 (fader) and 0x30000 (unsigned)
// under the two masks; the low 16 bits tell it from the other unsigned faders.
inline constexpr DWORD MIXERCONTROL_CT_CLASS_MASK = 0xf0000000;
inline constexpr DWORD MIXERCONTROL_CT_CLASS_CUSTOM = 0x0;
inline constexpr DWORD MIXERCONTROL_CT_CLASS_METER = 0x10000000;
inline constexpr DWORD MIXERCONTROL_CT_CLASS_SWITCH = 0x20000000;
inline constexpr DWORD MIXERCONTROL_CT_CLASS_NUMBER = 0x30000000;
inline constexpr DWORD MIXERCONTROL_CT_CLASS_SLIDER = 0x40000000;
inline constexpr DWORD MIXERCONTROL_CT_CLASS_FADER = 0x50000000;
inline constexpr DWORD MIXERCONTROL_CT_CLASS_TIME = 0x60000000;
inline constexpr DWORD MIXERCONTROL_CT_CLASS_LIST = 0x70000000;
inline constexpr DWORD MIXERCONTROL_CT_UNITS_MASK = 0xff0000;
inline constexpr DWORD MIXERCONTROL_CT_UNITS_BOOLEAN = 0x10000;
inline constexpr DWORD MIXERCONTROL_CT_UNITS_SIGNED = 0x20000;
inline constexpr DWORD MIXERCONTROL_CT_UNITS_UNSIGNED = 0x30000;

inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_CUSTOM = 0x0;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_BOOLEANMETER = 0x10010000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_SIGNEDMETER = 0x10020000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_PEAKMETER = 0x10020001;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_UNSIGNEDMETER = 0x10030000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_BOOLEAN = 0x20010000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_ONOFF = 0x20010001;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MONO = 0x20010003;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_LOUDNESS = 0x20010004;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_STEREOENH = 0x20010005;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_BASS_BOOST = 0x20012277;
// Bit 24 lies outside both masks, so class and units alone can't tell a button from
// MIXERCONTROL_CONTROLTYPE_BOOLEAN: both give 0x20000000 and 0x10000.
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_BUTTON = 0x21010000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_DECIBELS = 0x30040000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_SIGNED = 0x30020000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_UNSIGNED = 0x30030000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_PERCENT = 0x30050000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_SLIDER = 0x40020000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_PAN = 0x40020001;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_QSOUNDPAN = 0x40020002;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_FADER = 0x50030000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_BASS = 0x50030002;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_TREBLE = 0x50030003;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_EQUALIZER = 0x50030004;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_SINGLESELECT = 0x70010000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUX = 0x70010001;
// Bit 24 makes the difference here too: without it this would be the single-select type,
// 0x70010000.
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MULTIPLESELECT = 0x71010000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MIXER = 0x71010001;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MICROTIME = 0x60030000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MILLITIME = 0x61030000;

inline constexpr DWORD MIXERCONTROL_CONTROLF_DISABLED = 0x80000000;
inline constexpr DWORD MIXERCONTROL_CONTROLF_MULTIPLE = 0x2;
inline constexpr DWORD MIXERCONTROL_CONTROLF_UNIFORM = 0x1;

// The caller owns the header and its data and must keep both in place while the buffer is queued,
// because the driver works on them directly.
struct WAVEHDR {
  LPSTR lpData;
  DWORD dwBufferLength;
  // Counts what capture has put into the buffer. That may be less than dwBufferLength, so a reader
  // must go by this field.
  DWORD dwBytesRecorded;
  DWORD dwFlags;
};

struct MMTIME {
  UINT wType;
  struct {
    // As a 32-bit count this wraps: at 48000 frames a second, 2^32 frames last a little under 25
    // hours. Unsigned subtraction of two readings still gives the right distance across one wrap.
    DWORD sample;
  } u;
};

struct WAVEINCAPSW {
  WORD wMid;
  WORD wPid;
  UINT vDriverVersion;
  // Holds at most 31 characters and the ending null. A longer device name arrives cut off, so it
  // may not equal the full name obtained elsewhere.
  WCHAR szPname[32];
  DWORD dwFormats;
  WORD wChannels;
};

struct WAVEOUTCAPSW : WAVEINCAPSW {
  DWORD dwSupport;
};

struct MIXERCAPSW {
  WORD wMid;
  WORD wPid;
  UINT vDriverVersion;
  WCHAR szPname[32];
  DWORD fdwSupport;
  DWORD cDestinations;
};

// The caller sets cbStruct and the fields that select the line; the call fills in the rest. To
// walk the sources, read the destination first: its cConnections is the bound for dwSource.
struct MIXERLINEW {
  DWORD cbStruct, dwDestination, dwSource, dwLineID, fdwLine, dwComponentType;
  DWORD cChannels, cConnections, cControls;
  WCHAR szShortName[16];
  WCHAR szName[64];
  struct {
    DWORD dwType;
    DWORD dwDeviceID;
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    WCHAR szPname[32];
  } Target;
};

struct MIXERCONTROLW {
  DWORD dwControlID, dwControlType, fdwControl, cMultipleItems;
  WCHAR szShortName[16];
  WCHAR szName[64];
  struct {
    // Controls with signed units keep their bounds here as well, so these must be read as signed
    // then: a minimum of -32768 appears as 0xffff8000.
    DWORD dwMinimum, dwMaximum;
  } Bounds;
  struct {
    DWORD cSteps;
  } Metrics;
};

// The caller provides the array at pamxctrl, with room for cControls records of cbmxctrl bytes
// each. The count for a whole line comes from MIXERLINEW::cControls.
struct MIXERLINECONTROLSW {
  DWORD cbStruct, dwLineID, dwControlID, cControls, cbmxctrl;
  MIXERCONTROLW* pamxctrl;
};

// The caller's block at paDetails holds cChannels times cMultipleItems values of cbDetails bytes,
// where zero items count as one. Two channels of a plain 4-byte control take 8 bytes; one channel
// of an eight-item list takes 32.
struct MIXERCONTROLDETAILS {
  DWORD cbStruct, dwControlID, cChannels, cMultipleItems, cbDetails;
  LPVOID paDetails;
};

extern "C" {

UINT waveOutGetNumDevs();
MMRESULT waveOutGetDevCapsW(UINT_PTR device, WAVEOUTCAPSW* caps, UINT size);
MMRESULT waveOutGetErrorTextW(MMRESULT result, LPWSTR text, UINT capacity);
MMRESULT waveOutMessage(HWAVEOUT device, UINT message, DWORD_PTR first, DWORD_PTR second);
MMRESULT waveOutOpen(HWAVEOUT* handle, UINT device, const WAVEFORMATEX* format, DWORD_PTR, DWORD_PTR, DWORD flags);
MMRESULT waveOutGetID(HWAVEOUT handle, UINT* device);
MMRESULT waveOutGetPosition(HWAVEOUT handle, MMTIME* time, UINT size);
MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size);
MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, UINT size);
// Hands all queued buffers back as done. It comes before unpreparing and closing, which otherwise
// fail with WAVERR_STILLPLAYING while buffers are queued.
MMRESULT waveOutReset(HWAVEOUT handle);
MMRESULT waveOutClose(HWAVEOUT handle);
// The low 16 bits are the left channel and the high 16 bits the right: 0x80004000 sets left to
// 0x4000 and right to 0x8000.
MMRESULT waveOutSetVolume(HWAVEOUT handle, DWORD volume);
MMRESULT waveOutGetVolume(HWAVEOUT handle, DWORD* volume);

UINT waveInGetNumDevs();
MMRESULT waveInGetDevCapsW(UINT_PTR device, WAVEINCAPSW* caps, UINT size);
MMRESULT waveInGetErrorTextW(MMRESULT result, LPWSTR text, UINT capacity);
MMRESULT waveInMessage(HWAVEIN device, UINT message, DWORD_PTR first, DWORD_PTR second);
MMRESULT waveInOpen(HWAVEIN* handle, UINT device, const WAVEFORMATEX* format, DWORD_PTR, DWORD_PTR, DWORD flags);
MMRESULT waveInGetID(HWAVEIN handle, UINT* device);
MMRESULT waveInGetPosition(HWAVEIN handle, MMTIME* time, UINT size);
MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, UINT size);
MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, UINT size);
MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, UINT size);
MMRESULT waveInReset(HWAVEIN handle);
MMRESULT waveInClose(HWAVEIN handle);
MMRESULT waveInStart(HWAVEIN handle);
// Unlike waveInReset, this leaves empty buffers in the queue, so they can't be unprepared yet.
MMRESULT waveInStop(HWAVEIN handle);

UINT mixerGetNumDevs();
MMRESULT mixerGetDevCapsW(UINT_PTR id, MIXERCAPSW* caps, UINT size);
/// Only of an open wave device.
MMRESULT mixerGetID(HMIXEROBJ object, UINT* id, DWORD flags);
MMRESULT mixerOpen(HMIXER* handle, UINT id, DWORD_PTR, DWORD_PTR, DWORD flags);
MMRESULT mixerClose(HMIXER handle);
// These take only a mixer's id for `object`.
MMRESULT mixerGetLineInfoW(HMIXEROBJ object, MIXERLINEW* line, DWORD flags);
MMRESULT mixerGetLineControlsW(HMIXEROBJ object, MIXERLINECONTROLSW* controls, DWORD flags);
MMRESULT mixerGetControlDetailsW(HMIXEROBJ object, MIXERCONTROLDETAILS* details, DWORD flags);
MMRESULT mixerSetControlDetails(HMIXEROBJ object, MIXERCONTROLDETAILS* details, DWORD flags);

}  // extern "C"
