; Installer of the plug-in: finds the player's folder, checks that it holds the player, puts
; dsp_Quelltap.dll into the player's DSP plug-in folder and registers an uninstaller that takes it
; out again. Built by makensis with VERSION, DLL, GUIDE, LICENSE and OUTFILE defined on the command
; line.
;
; The player's folder: /D= if given, else the folder of the program its uninstall entry names
; (InstallDirRegKey takes the quotes and the program's file name off), else Program Files\Winamp.
; A folder is accepted only when it holds winamp.exe. The DSP plug-in folder: the one the
; player's winamp.ini names ([Winamp] DSPDir, relative to the player's folder unless absolute)
; when it exists, else Plugins. The player must not be running: Windows does not let a loaded
; DLL be replaced. A silent install (/S) that cannot go on says why on its standard error, when
; it has one, and ends with exit status 2 before it has written anything.
Unicode true
!include "MUI2.nsh"
!include "LogicLib.nsh"

Name "Quelltap ${VERSION}"
BrandingText "Quelltap ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Winamp"
InstallDirRegKey HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\Winamp" "UninstallString"
RequestExecutionLevel admin
!ifdef UNCOMPRESSED
  SetCompress off  ; for the check that reads the installer's texts
!else
  SetCompressor /SOLID lzma
!endif
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Quelltap"
VIAddVersionKey "FileDescription" "Quelltap installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "The Quelltap developers"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quelltap"
!define UNINSTALLER "Uninstall-Quelltap.exe"
!define PLAYER_EXE "winamp.exe"
!define PLAYER_WINDOW_CLASS "Winamp v1.x"
!define NOT_THE_PLAYER "holds no ${PLAYER_EXE}: choose the folder the player is installed in."
!define PLAYER_RUNNING "The player is running. Close it first: Windows does not let a plug-in the player has loaded be replaced or removed."

!define FOLDER_LABEL "Player folder (the one that holds ${PLAYER_EXE})"
!define NO_PLAYER_LABEL "No ${PLAYER_EXE} in this folder, so Install is disabled"
!define NEXT_STEP "Next: start the player, open its Preferences and select Quelltap under Plug-ins > DSP/Effect. Its window opens beside the player: choose the folder for your recordings there and press Record.$\r$\n$\r$\nThe user guide, Quelltap-guide.txt, is in the player's folder."
!define UNINSTALL_TEXT "Quelltap ${VERSION} will be removed from the player in the folder below. The player, its other plug-ins and your recordings stay."

Var PluginFolder
Var DirectoryPage  ; the directory page's dialog while it is shown

!define MUI_DIRECTORYPAGE_TEXT_TOP "Choose the folder your player is installed in, the one that holds ${PLAYER_EXE}: Install is available only for such a folder. The plug-in goes into the player's DSP plug-in folder: the one its settings name, else Plugins."
!define MUI_PAGE_HEADER_TEXT "Choose the Player's Folder"
!define MUI_PAGE_HEADER_SUBTEXT "Choose the folder of the player to install Quelltap ${VERSION} into."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "${FOLDER_LABEL}"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW DirectoryShow
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Quelltap ${VERSION} is installed"
!define MUI_FINISHPAGE_TEXT "${NEXT_STEP}"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\Quelltap-guide.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Open the user guide"
!insertmacro MUI_PAGE_FINISH

!define MUI_PAGE_HEADER_TEXT "Remove Quelltap from the Player"
!define MUI_PAGE_HEADER_SUBTEXT "The plug-in is taken out of the player; the player stays."
!define MUI_UNCONFIRMPAGE_TEXT_TOP "${UNINSTALL_TEXT}"
!define MUI_UNCONFIRMPAGE_TEXT_LOCATION "Player folder:"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Ends the installer or uninstaller, before it has changed anything, with exit status 2: with a
; message box, or in a silent run on its standard error if it has one (a program with a window
; has none unless whoever started it redirected it).
!macro Refuse message
  MessageBox MB_OK|MB_ICONSTOP "${message}" /SD IDOK
  ${If} ${Silent}
    System::Call 'kernel32::GetStdHandle(i -12) p .r9'
    ${If} $9 P<> 0
    ${AndIf} $9 P<> -1
      FileWrite $9 "Quelltap: ${message}$\r$\n"
    ${EndIf}
  ${EndIf}
  SetErrorLevel 2
  Quit
!macroend

; Waits, asking the user, until the player's main window is gone; refuses in a silent run or
; when the user gives up.
!macro RequirePlayerClosed
  ${Do}
    FindWindow $8 "${PLAYER_WINDOW_CLASS}"
    ${If} $8 = 0
      ${Break}
    ${EndIf}
    ${If} ${Silent}
      !insertmacro Refuse "${PLAYER_RUNNING}"
    ${EndIf}
    ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PLAYER_RUNNING}" IDCANCEL`
      Quit
    ${EndIf}
  ${Loop}
!macroend

Function .onInit
  ${If} ${Silent}
    ${IfNot} ${FileExists} "$INSTDIR\${PLAYER_EXE}"
      !insertmacro Refuse "$INSTDIR ${NOT_THE_PLAYER}"
    ${EndIf}
    !insertmacro RequirePlayerClosed
  ${EndIf}
FunctionEnd

; The directory page's Install is available only for a folder that holds the player; the label
; at the folder's field says so while it is not. For a field that holds no full path (an empty
; one, say) the installer disables Install without calling this: the label keeps its last text,
; which either way names what Install needs.
Function .onVerifyInstDir
  ${IfNot} ${FileExists} "$INSTDIR\${PLAYER_EXE}"
    ${If} $DirectoryPage <> 0
      GetDlgItem $9 $DirectoryPage 1020
      SendMessage $9 ${WM_SETTEXT} 0 "STR:${NO_PLAYER_LABEL}"
    ${EndIf}
    Abort
  ${EndIf}
  ${If} $DirectoryPage <> 0
    GetDlgItem $9 $DirectoryPage 1020
    SendMessage $9 ${WM_SETTEXT} 0 "STR:${FOLDER_LABEL}"
  ${EndIf}
FunctionEnd

Function DirectoryShow
  FindWindow $DirectoryPage "#32770" "" $HWNDPARENT
  Call .onVerifyInstDir
FunctionEnd

Function DirectoryLeave
  ${Do}
    FindWindow $8 "${PLAYER_WINDOW_CLASS}"
    ${If} $8 = 0
      ${Break}
    ${EndIf}
    ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PLAYER_RUNNING}" IDCANCEL`
      Abort  ; stays on the directory page
    ${EndIf}
  ${Loop}
  StrCpy $DirectoryPage 0
FunctionEnd

; $PluginFolder: the player's DSP plug-in folder (see the top of this file).
Function FindPluginFolder
  StrCpy $PluginFolder "$INSTDIR\Plugins"
  ClearErrors
  ReadINIStr $0 "$INSTDIR\winamp.ini" "Winamp" "DSPDir"
  ${If} ${Errors}
  ${OrIf} $0 == ""
    Return
  ${EndIf}
  StrCpy $1 $0 "" -1
  ${If} $1 == "\"
    StrCpy $0 $0 -1
  ${EndIf}
  StrCpy $1 $0 1 1
  StrCpy $2 $0 2
  ${If} $1 != ":"
  ${AndIf} $2 != "\\"
    StrCpy $0 "$INSTDIR\$0"
  ${EndIf}
  ${If} ${FileExists} "$0\*.*"
    StrCpy $PluginFolder $0
  ${EndIf}
FunctionEnd

Section "Quelltap"
  Call FindPluginFolder
  DetailPrint "The player's DSP plug-in folder: $PluginFolder"
  SetOutPath "$PluginFolder"
  File "${DLL}"
  SetOutPath "$INSTDIR"
  File /oname=Quelltap-guide.txt "${GUIDE}"
  File /oname=Quelltap-LICENSE.txt "${LICENSE}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Quelltap ${VERSION} (DSP plug-in)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Quelltap developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "PluginFolder" "$PluginFolder"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  !insertmacro RequirePlayerClosed
FunctionEnd

; Takes out only what the installer put in: the plug-in, the guide, the licence, the uninstaller
; and its entry. The player's folder and its plug-in folder stay, even when nothing else is left in
; them, and so do the player, its other plug-ins, the recordings and the remembered destination
; folder. The plug-in is taken from the folder the installer put it into, which the uninstall
; entry keeps.
Section "Uninstall"
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "PluginFolder"
  ${If} $0 == ""
    StrCpy $0 "$INSTDIR\Plugins"
  ${EndIf}
  Delete "$0\dsp_Quelltap.dll"
  Delete "$INSTDIR\Quelltap-guide.txt"
  Delete "$INSTDIR\Quelltap-LICENSE.txt"
  Delete "$INSTDIR\${UNINSTALLER}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
