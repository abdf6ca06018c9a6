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
