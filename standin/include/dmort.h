// Helpers for media types.
#pragma once

#include <mediaobj.h>

extern "C" {

HRESULT MoInitMediaType(DMO_MEDIA_TYPE* type, DWORD format_bytes);
HRESULT MoFreeMediaType(DMO_MEDIA_TYPE* type);

}  // extern "C"
