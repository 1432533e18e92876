# The headers, the library and the CMake package `ravoaudio`, whose target is ravoaudio::engine.
include(CMakePackageConfigHelpers)

set(package_folder lib/cmake/ravoaudio)

set_target_properties(ravoaudio_engine PROPERTIES EXPORT_NAME engine INSTALL_RPATH $ORIGIN)
install(TARGETS ravoaudio_engine EXPORT ravoaudio INCLUDES DESTINATION include)
install(DIRECTORY include/ravoaudio DESTINATION include)

if(NOT WIN32)
  # In a folder of its own, where only a client of the package finds this windows.h.
  set_target_properties(ravoaudio_standin PROPERTIES EXPORT_NAME standin)
  install(TARGETS ravoaudio_standin EXPORT ravoaudio INCLUDES DESTINATION include/ravoaudio_standin)
  install(DIRECTORY standin/include/ DESTINATION include/ravoaudio_standin)
endif()

install(EXPORT ravoaudio NAMESPACE ravoaudio:: FILE ravoaudio-config.cmake DESTINATION ${package_folder})
write_basic_package_version_file(ravoaudio-config-version.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ravoaudio-config-version.cmake DESTINATION ${package_folder})
