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

# The window's Qt: on Debian, the static Qt for Windows that
# scripts/build-qt-windows builds into its cache folder, with the host's Qt
# tools (moc, rcc, uic from qt6-base-dev-tools, the same Qt version).
if(ZELVO_BUILD_UI AND CMAKE_CROSSCOMPILING)
  set(ZELVO_QT_PREFIX "" CACHE PATH
    "Qt for Windows, as printed by scripts/build-qt-windows --print-prefix")
  if(NOT EXISTS "${ZELVO_QT_PREFIX}/lib/cmake/Qt6/Qt6Config.cmake")
    message(FATAL_ERROR "No Qt for Windows in ZELVO_QT_PREFIX ('${ZELVO_QT_PREFIX}'): run "
      "scripts/build-qt-windows and pass -DZELVO_QT_PREFIX=$(scripts/build-qt-windows --print-prefix)")
  endif()
  list(PREPEND CMAKE_FIND_ROOT_PATH ${ZELVO_QT_PREFIX})
  list(PREPEND CMAKE_PREFIX_PATH ${ZELVO_QT_PREFIX})
  set(QT_HOST_PATH "/usr" CACHE PATH "The host's Qt, whose tools build the Windows window")
  set(QT_HOST_PATH_CMAKE_DIR "/usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake" CACHE PATH
    "The host Qt's CMake packages")
endif()

# A Windows executable with the window: the Windows platform plugin linked in
# (the Qt is static, nothing is loaded at run time) and no other plugin.
function(zelvo_windows_qt_executable target)
  qt_import_plugins(${target}
    INCLUDE_BY_TYPE platforms Qt6::QWindowsIntegrationPlugin
    EXCLUDE_BY_TYPE imageformats styles)
endfunction()

# The launcher's Windows resources (ui/resources/launcher.rc) in target: icon
# group 1, the version information and the application manifest, the last
# two generated from project().
function(zelvo_windows_resources target)
  set(resources ${PROJECT_SOURCE_DIR}/ui/resources)
  set(generated ${PROJECT_BINARY_DIR}/generated/resources)
  configure_file(${resources}/launcher_version.h.in ${generated}/launcher_version.h @ONLY)
  configure_file(${resources}/launcher.manifest.in ${generated}/launcher.manifest @ONLY)
  target_sources(${target} PRIVATE ${resources}/launcher.rc)
  target_include_directories(${target} PRIVATE $<$<COMPILE_LANGUAGE:RC>:${generated}>)
  set_source_files_properties(${resources}/launcher.rc PROPERTIES OBJECT_DEPENDS
    "${generated}/launcher_version.h;${generated}/launcher.manifest;${resources}/launcher.ico")
endfunction()
