; The players' installer of Zelvo Launcher, in Russian, for the current user
; without administrator rights: the launcher goes into the user's own programs
; folder, where it may write its settings, its log and its updates beside
; itself. Built by scripts/build-windows-release with Debian's makensis:
;
;   makensis -DVERSION=0.47 -DEXE=path/ZelvoLauncher.exe -DICON=launcher.ico
;            -DOUTFILE=ZelvoLauncher-Setup.exe [-DSIGN=command] installer.nsi
;
; SIGN, when given, is a command that signs the file named as its last
; argument in place: makensis runs it on the uninstaller before packing it and
; on the finished installer. Both take /S (silent); the silent uninstaller
; keeps the settings.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Zelvo Launcher"
!define PUBLISHER "Zelvo Online"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZelvoLauncher"
!define UNINSTALLER "uninstall.exe"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An earlier install's folder wins over the default.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

!ifdef SIGN
  !uninstfinalize '${SIGN} "%1"' = 0
  !finalize '${SIGN} "%1"' = 0
!endif

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1049 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1049 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка ${PRODUCT}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "Программа установит ${PRODUCT} ${VERSION} в вашу папку программ. \
Права администратора не нужны.$\r$\n$\r$\nЕсли лаунчер уже установлен, он обновится, \
а его настройки сохранятся.$\r$\n$\r$\nНажмите «Далее», чтобы продолжить."
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\ZelvoLauncher.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Запустить ${PRODUCT}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Russian"

; A running launcher holds its executable: it is closed first.
!macro WAIT_FOR_CLOSED_LAUNCHER un
Function ${un}WaitForClosedLauncher
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "ZelvoLauncher_SingleInstance_Mutex") p .r0'
    ${If} $0 P= 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "${PRODUCT} сейчас запущен. Закройте его и нажмите «Повторить»." \
      /SD IDCANCEL IDRETRY retry
    Abort
    retry:
  ${Loop}
FunctionEnd
!macroend
!insertmacro WAIT_FOR_CLOSED_LAUNCHER ""
!insertmacro WAIT_FOR_CLOSED_LAUNCHER "un."

Section "${PRODUCT}" SecProgram
  SectionIn RO
  Call WaitForClosedLauncher
  SetOutPath "$INSTDIR"
  ; Only the program: launcher.json and the log of an earlier install stay.
  File "/oname=ZelvoLauncher.exe" "${EXE}"
  Delete "$INSTDIR\ZelvoLauncher.exe.old"
  Delete "$INSTDIR\ZelvoLauncher.update.exe"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  SetShellVarContext current
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\ZelvoLauncher.exe" "" "$INSTDIR\ZelvoLauncher.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\ZelvoLauncher.exe$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\${UNINSTALLER}$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\${UNINSTALLER}$\" /S"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/M=ZelvoLauncher.exe /S=0K /G=0" $0 $1 $2
  IntOp $0 $0 + 100
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Ярлык на рабочем столе" SecDesktop
  SetShellVarContext current
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\ZelvoLauncher.exe" "" "$INSTDIR\ZelvoLauncher.exe" 0
SectionEnd

; Only the launcher's own files by name: a game folder chosen inside this
; folder stays with everything in it.
Section "Uninstall"
  Call un.WaitForClosedLauncher
  Delete "$INSTDIR\ZelvoLauncher.exe"
  Delete "$INSTDIR\ZelvoLauncher.exe.old"
  Delete "$INSTDIR\ZelvoLauncher.update.exe"
  Delete "$INSTDIR\launcher.log"
  Delete "$INSTDIR\launcher.log.1"
  Delete "$INSTDIR\${UNINSTALLER}"

  ${If} ${FileExists} "$INSTDIR\launcher.json"
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
      "Удалить и настройки лаунчера (ник, папку игры, избранные серверы)?$\r$\n\
Папка игры с её файлами останется в любом случае." \
      /SD IDNO IDNO keep_settings
    Delete "$INSTDIR\launcher.json"
    Delete "$INSTDIR\signed_documents.json"
  keep_settings:
  ${EndIf}
  RMDir "$INSTDIR"

  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
