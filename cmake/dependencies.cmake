# The third-party libraries, as targets named dep::*. scripts/setup installs or builds them.

if(DEFINED ENV{RAVOAUDIO_CACHE})
  set(cache $ENV{RAVOAUDIO_CACHE})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(cache $ENV{XDG_CACHE_HOME}/ravoaudio)
else()
  set(cache $ENV{HOME}/.cache/ravoaudio)
endif()
if(WIN32)
  set(CMAKE_FIND_ROOT_PATH ${cache}/${CMAKE_SYSTEM_PROCESSOR})
  set(CMAKE_PREFIX_PATH /)
else()
  list(APPEND CMAKE_PREFIX_PATH ${cache}/linux)
endif()

# add_dependency(<name> LIBRARY <file> HEADER <file> [FOLDER <include subfolder>] [DEFINES ...] [NEEDS ...])
function(add_dependency name)
  cmake_parse_arguments(arg "" "LIBRARY;HEADER;FOLDER" "DEFINES;NEEDS" ${ARGN})
  find_library(${name}_LIBRARY ${arg_LIBRARY})
  find_path(${name}_INCLUDE_DIR ${arg_HEADER} PATH_SUFFIXES ${arg_FOLDER})
  if(NOT ${name}_LIBRARY OR NOT ${name}_INCLUDE_DIR)
    message(FATAL_ERROR "The library ${arg_LIBRARY} is missing; scripts/setup installs it")
  endif()
  add_library(dep::${name} UNKNOWN IMPORTED)
  set_target_properties(dep::${name} PROPERTIES
    IMPORTED_LOCATION ${${name}_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${${name}_INCLUDE_DIR}
    INTERFACE_COMPILE_DEFINITIONS "${arg_DEFINES}"
    INTERFACE_LINK_LIBRARIES "${arg_NEEDS}")
endfunction()

add_dependency(aac LIBRARY fdk-aac HEADER fdk-aac/aacenc_lib.h)
add_dependency(ogg LIBRARY ogg HEADER ogg/ogg.h)
add_dependency(flac LIBRARY FLAC HEADER FLAC/stream_decoder.h DEFINES FLAC__NO_DLL NEEDS dep::ogg)
# Opus builds itself with checked string functions, which MinGW keeps in libssp.
add_dependency(opus LIBRARY opus HEADER opus.h FOLDER opus NEEDS $<$<PLATFORM_ID:Windows>:ssp>)
add_dependency(opusfile LIBRARY opusfile HEADER opusfile.h FOLDER opus NEEDS dep::opus dep::ogg)
add_dependency(opusenc LIBRARY opusenc HEADER opusenc.h FOLDER opus NEEDS dep::opus)
add_dependency(speexdsp LIBRARY speexdsp HEADER speex/speex_preprocess.h)
add_dependency(cjson LIBRARY cjson HEADER cjson/cJSON.h DEFINES CJSON_HIDE_SYMBOLS)
add_dependency(kissfft LIBRARY kissfft-float HEADER kissfft/kiss_fftr.h DEFINES kiss_fft_scalar=float)
add_dependency(soundtouch LIBRARY SoundTouch HEADER soundtouch/SoundTouch.h DEFINES SOUNDTOUCH_INTEGER_SAMPLES=1)

set(RAVOAUDIO_SPEECH_DIR /usr/share/pocketsphinx/test/data CACHE PATH "The recordings of pocketsphinx-testdata")
