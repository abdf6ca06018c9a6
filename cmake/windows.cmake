# The Windows build's header-only libraries: nlohmann/json and spdlog (with fmt).
#
# A Windows developer gets them, and GoogleTest, from their package manager
# (find_package). The cross build on Debian takes the same headers from the
# host's include folder: they are staged alone in the build folder, so that
# the host's C library headers never reach mingw.

set(ZELVO_HOST_INCLUDE_DIR "/usr/include" CACHE PATH
  "Folder holding nlohmann/, spdlog/ and fmt/ when no CMake package provides them")

find_package(nlohmann_json 3.10 QUIET)
find_package(spdlog QUIET)
if(NOT nlohmann_json_FOUND OR NOT spdlog_FOUND)
  set(stage ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${stage})
  foreach(dir nlohmann spdlog fmt)
    if(NOT EXISTS ${ZELVO_HOST_INCLUDE_DIR}/${dir})
      message(FATAL_ERROR "${dir}/ not found in ZELVO_HOST_INCLUDE_DIR (${ZELVO_HOST_INCLUDE_DIR})")
    endif()
    file(CREATE_LINK ${ZELVO_HOST_INCLUDE_DIR}/${dir} ${stage}/${dir} SYMBOLIC)
  endforeach()
  add_library(zelvo_header_libraries INTERFACE)
  target_include_directories(zelvo_header_libraries SYSTEM INTERFACE ${stage})
  # Debian's spdlog uses the separate fmt, which is header-only here.
  target_compile_definitions(zelvo_header_libraries INTERFACE SPDLOG_FMT_EXTERNAL FMT_HEADER_ONLY)
  add_library(nlohmann_json::nlohmann_json ALIAS zelvo_header_libraries)
  add_library(spdlog::spdlog ALIAS zelvo_header_libraries)
endif()
