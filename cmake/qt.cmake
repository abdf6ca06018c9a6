# The window's Qt helpers, on both systems.

set(ZELVO_QT_TRANSLATIONS_DIR "/usr/share/qt6/translations" CACHE PATH
  "Folder with Qt's own translations (qtbase_ru.qm from Debian's qt6-translations-l10n)")

# Builds Qt's own Russian texts (dialog buttons, the context menu of text
# boxes, ...) into target's resources as ":/zelvo/translations/qtbase_ru.qm",
# so that no system folder is needed at run time.
function(zelvo_add_qt_translations target)
  set(qm ${ZELVO_QT_TRANSLATIONS_DIR}/qtbase_ru.qm)
  if(NOT EXISTS ${qm})
    message(FATAL_ERROR "${qm} is missing (Debian's qt6-translations-l10n; scripts/install-deps)")
  endif()
  qt_add_resources(${target} "zelvo_qt_translations"
    PREFIX "/zelvo/translations"
    BASE ${ZELVO_QT_TRANSLATIONS_DIR}
    FILES ${qm})
endfunction()

set(ZELVO_BUNDLED_FONT_DIR "/usr/share/fonts/truetype/dejavu" CACHE PATH
  "Folder with DejaVuSans.ttf and DejaVuSans-Bold.ttf (Debian's fonts-dejavu-core)")

# Builds DejaVu Sans, regular and bold, into target's resources as
# ":/zelvo/fonts/DejaVuSans.ttf" and ":/zelvo/fonts/DejaVuSans-Bold.ttf": the
# Windows window's last fallback, a face with Cyrillic and the window's
# symbols on a system whose fonts have neither. Its licence goes with the
# release (scripts/build-windows-release).
function(zelvo_add_bundled_fonts target)
  foreach(face DejaVuSans.ttf DejaVuSans-Bold.ttf)
    if(NOT EXISTS ${ZELVO_BUNDLED_FONT_DIR}/${face})
      message(FATAL_ERROR "${ZELVO_BUNDLED_FONT_DIR}/${face} is missing (Debian's fonts-dejavu-core; scripts/install-deps)")
    endif()
  endforeach()
  qt_add_resources(${target} "zelvo_bundled_fonts"
    PREFIX "/zelvo/fonts"
    BASE ${ZELVO_BUNDLED_FONT_DIR}
    FILES ${ZELVO_BUNDLED_FONT_DIR}/DejaVuSans.ttf ${ZELVO_BUNDLED_FONT_DIR}/DejaVuSans-Bold.ttf)
endfunction()
