; Installer of the plug-in: puts dsp_Quelltap.dll into the Plugins folder of a player folder the
; user chooses, and registers an uninstaller that takes it out again. Built by makensis with
; VERSION, DLL, GUIDE and OUTFILE defined on the command line.
Unicode true
!include "MUI2.nsh"

Name "Quelltap ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Winamp"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Quelltap"
VIAddVersionKey "FileDescription" "Quelltap installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "The Quelltap developers"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quelltap"
!define UNINSTALLER "Uninstall-Quelltap.exe"

!define MUI_DIRECTORYPAGE_TEXT_TOP "Choose the folder of your player. The plug-in goes into its Plugins folder."
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Quelltap"
  SetOutPath "$INSTDIR\Plugins"
  File "${DLL}"
  SetOutPath "$INSTDIR"
  File /oname=Quelltap-guide.txt "${GUIDE}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Quelltap ${VERSION} (DSP plug-in)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Quelltap developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Takes out only what the installer put in: the player, its other plug-ins and the recordings
; stay, and so does the remembered destination folder.
Section "Uninstall"
  Delete "$INSTDIR\Plugins\dsp_Quelltap.dll"
  Delete "$INSTDIR\Quelltap-guide.txt"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR\Plugins"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
