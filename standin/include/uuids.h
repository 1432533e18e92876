// The ids that make up a media type.
#pragma once

#include <objbase.h>

inline constexpr GUID MEDIATYPE_Audio = standin::IdFromName("MEDIATYPE_Audio");
inline constexpr GUID MEDIASUBTYPE_PCM = standin::IdFromName("MEDIASUBTYPE_PCM");
inline constexpr GUID FORMAT_WaveFormatEx = standin::IdFromName("FORMAT_WaveFormatEx");
