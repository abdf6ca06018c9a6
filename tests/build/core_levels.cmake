# Inside core/ includes run one way, from the controller down to what every
# flow shares:
#
#   3  launcher_core, offline_retry   the controller and its retry schedule
#   2  flows/                         one job step per file
#   1  transfer/                      the transfer engine of the downloads
#   0  job_context, status_report,    what the flows see of the core and how
#      core_status                    they report
#
# A file may include core headers of its own level and those below; nothing
# of a level includes one above it, so no dependency runs back up and no
# circle forms. The engine, which other callers than the Play will use,
# does not see the job context either. Run as: cmake -DCORE_DIR=<source>/core -P core_levels.cmake
function(core_level file out)
  file(RELATIVE_PATH rel ${CORE_DIR} ${file})
  if(rel MATCHES "^flows/")
    set(${out} 2 PARENT_SCOPE)
  elseif(rel MATCHES "^transfer/")
    set(${out} 1 PARENT_SCOPE)
  elseif(rel MATCHES "^(launcher_core|offline_retry)\\.")
    set(${out} 3 PARENT_SCOPE)
  else()
    set(${out} 0 PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE sources ${CORE_DIR}/*.hpp ${CORE_DIR}/*.cpp)
set(wrong "")
foreach(source IN LISTS sources)
  core_level(${source} level)
  file(STRINGS ${source} includes REGEX "^#include \"core/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"core/([^\"]+)\".*" "\\1" header "${line}")
    core_level(${CORE_DIR}/${header} header_level)
    file(RELATIVE_PATH rel ${CORE_DIR} ${source})
    if(rel MATCHES "^transfer/" AND header STREQUAL "job_context.hpp")
      string(APPEND wrong "  core/${rel} includes core/job_context.hpp\n")
    endif()
    if(header_level GREATER level)
      file(RELATIVE_PATH rel ${CORE_DIR} ${source})
      string(APPEND wrong "  core/${rel} (level ${level}) includes core/${header} (level ${header_level})\n")
    endif()
  endforeach()
endforeach()
if(wrong)
  message(FATAL_ERROR "Includes running back up inside core/:\n${wrong}")
endif()
list(LENGTH sources count)
message(STATUS "core/: ${count} files, every include runs down")
