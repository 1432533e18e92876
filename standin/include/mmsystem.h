// Windows' multimedia calls, as far as the engine uses them.
#pragma once

#include <mmeapi.h>
#include <timeapi.h>
