set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

find_program(CCACHE ccache)
if(CCACHE)
  # With paths made relative, every checkout on a machine shares one cache.
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${CCACHE})
endif()

add_compile_options(-Wall -Wextra -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL GNU)
  add_compile_options(-Wno-restrict) # GCC 12 raises it falsely for "text" + std::string.
endif()

# All builds round alike, so a result measured on one holds on the others.
add_compile_options(-msse2 -mfpmath=sse -ffp-contract=off)

if(WIN32)
  add_compile_definitions(NOMINMAX)
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-static -Wl,--gc-sections)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_compile_options(-mstackrealign) # Callers align the stack to 4 bytes; SSE2 needs 16.
  endif()
endif()

if(RAVOAUDIO_SANITIZERS)
  add_compile_options(-O1 -g1 -fno-omit-frame-pointer -fsanitize=${RAVOAUDIO_SANITIZERS} -fno-sanitize-recover=all)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=${RAVOAUDIO_SANITIZERS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL GNU)
    # GCC 12 at -O1 with the sanitizers takes std::regex's inner std::function for uninitialised; the release build
    # keeps the warning.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

# Sets `result` to every source file under `folder`.
function(glob_sources result folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  set(${result} ${sources} PARENT_SCOPE)
endfunction()
