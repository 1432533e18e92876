#pragma once

/// Everything a client of the audio engine can use.

#include <ravoaudio/api.h>
#include <ravoaudio/utilities.h>
