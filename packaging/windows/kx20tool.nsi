; The Windows installer of kx20tool and kx20ctl. Built by scripts/make-windows-setup.sh, which
; passes:
;   VERSION      the version (1.0)
;   STAGE        the folder holding everything that gets installed
;   FILES        an include file of SetOutPath/File lines, one per file of STAGE
;   UNFILES      an include file of Delete/RMDir lines undoing exactly those
;   SHIPPED      an include file of StrCmp lines, one per file and folder of STAGE (IsShipped)
;   LIST         the list of STAGE's files and folders, installed as installed-files.txt
;   ICON         the programs' icon (.ico)
;   OUTFILE      the installer to write
;   SIGN         optional: a command that signs the .exe it is given (the uninstaller, the setup)
;
; For the current user by default, without administrator rights (the user's programs folder, the
; user's Start menu, Apps entry and PATH); for all users as a choice or with /AllUsers (Program
; Files, elevated). Before anything changes, the setup and the uninstaller make sure that neither
; program runs. An upgrade replaces the files in place and removes what the new version no longer
; ships, by the list the earlier version left (installed-files.txt); the uninstaller removes what
; that list names and nothing else: a file the user put into the folder keeps the folder. Settings
; (%APPDATA%\kx20tool.ini) and the files the programs keep in the user's profile are the user's and
; stay.
;
; Exit codes (also in the README):
;   0 done
;   1 cancelled by the user
;   2 stopped by an error (the uninstaller: no installation in its folder)
;   3 kx20tool.exe or kx20ctl.exe is running: nothing changed
;   4 a newer version is installed: nothing changed (the setup's /AllowDowngrade lets it replace it)
;   5 for all users without administrator rights (silent, or the rights refused): nothing changed

; A 64-bit installer for the 64-bit programs: Program Files and the registry are the 64-bit ones
; without redirection, and it runs where a 32-bit one needs WOW64 (wine64 alone, Windows Server
; without it).
Target amd64-unicode
Unicode true
ManifestDPIAware true
ManifestSupportedOS all
; Administrator rights only when all users are chosen: the setup then starts itself again, elevated.
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"
!include "WinMessages.nsh"
!include "nsDialogs.nsh"

!define PRODUCT "KX20 调试软件"
!define MAKER "Corvane"
!define MAKER_URL "https://www.corvane.example/"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KX20"
!define APP_PATH_KEY "Software\Microsoft\Windows\CurrentVersion\App Paths\kx20ctl.exe"
!define USER_ENV_KEY "Environment"
!define MACHINE_ENV_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define MENU_FOLDER "$SMPROGRAMS\${PRODUCT}"
!define LIST_NAME "installed-files.txt"
; Held by each program while it runs, in the session's namespace if the global one is refused.
!define MUTEX_GLOBAL "Global\KX20Tool.Running"
!define MUTEX_LOCAL "Local\KX20Tool.Running"

!define EXIT_CANCELLED 1
!define EXIT_RUNNING 3
!define EXIT_NEWER_INSTALLED 4
!define EXIT_NEEDS_ADMIN 5

!define TEXT_RUNNING "${PRODUCT} (kx20tool.exe) 或 kx20ctl.exe 正在运行。$\r$\n$\r$\n请先关闭它们, 然后按“重试”。"
!define TEXT_NEEDS_ADMIN "为所有用户安装或卸载需要管理员权限。"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; Empty here: a folder in $INSTDIR at .onInit came from /D.
InstallDir ""
ShowInstDetails show
ShowUninstDetails show
BrandingText "${MAKER} ${PRODUCT} ${VERSION}"

!ifdef SIGN
  !finalize '${SIGN} "%1"'
  !uninstfinalize '${SIGN} "%1"'
!endif

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

Var AllUsers        ; "1": for all users (Program Files, HKLM), else for the current user
Var ModeFixed       ; "1": the command line chose the mode, no page asks
Var DirFromCmdline  ; "1": /D chose the folder
Var IsAdmin         ; "1": the setup runs with administrator rights
Var Running         ; what ProgramsRunning found, or ""
Var Params
Var ModePage.Mine
Var ModePage.All

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenElevated
!insertmacro MUI_PAGE_WELCOME
; The licence grants rights and asks nothing of the person installing: read, then go on.
!define MUI_LICENSEPAGE_TEXT_TOP "本软件按 GNU 通用公共许可证第 3 版或(由您选择)任何更新版本发布。"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "许可证全文也安装在程序文件夹的 COPYING.txt 中; Qt 等组件的许可证在 licenses 文件夹中。"
!define MUI_LICENSEPAGE_BUTTON "下一步(&N) >"
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenElevated
!insertmacro MUI_PAGE_LICENSE "${STAGE}/COPYING.txt"
Page custom ModePageShow ModePageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; Started as the user who runs the desktop, never from an elevated setup (its settings would land
; in the administrator's profile).
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "运行 ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION RunAsUser
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "${MAKER}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "Copyright (C) 2026 ${MAKER}. GPL-3.0-or-later"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${PRODUCT} ${VERSION} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"

; ---- Shared by the setup and the uninstaller ----

!macro SHARED_FUNCTIONS UN

; Sets $Running to what runs: a program holding the mutex (any copy, wherever it was started), or
; a program file of $INSTDIR that cannot be opened for writing (a build from before the mutex).
Function ${UN}ProgramsRunning
  StrCpy $Running ""
  ; SYNCHRONIZE is all it takes to see the mutex; "access denied" still means it exists.
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${MUTEX_GLOBAL}") p.r0 ?e'
  Pop $1
  ${If} $0 != 0
    System::Call 'kernel32::CloseHandle(p r0)'
    StrCpy $Running "mutex"
  ${ElseIf} $1 = 5
    StrCpy $Running "mutex"
  ${EndIf}
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${MUTEX_LOCAL}") p.r0 ?e'
  Pop $1
  ${If} $0 != 0
    System::Call 'kernel32::CloseHandle(p r0)'
    StrCpy $Running "mutex"
  ${ElseIf} $1 = 5
    StrCpy $Running "mutex"
  ${EndIf}
  ${If} $Running == ""
  ${AndIf} $INSTDIR != ""
    ${ForEach} $2 1 2 + 1
      ${If} $2 = 1
        StrCpy $3 "$INSTDIR\kx20tool.exe"
      ${Else}
        StrCpy $3 "$INSTDIR\kx20ctl.exe"
      ${EndIf}
      ${If} ${FileExists} $3
        ; GENERIC_WRITE, no sharing, OPEN_EXISTING: a running program's file refuses it with
        ; a sharing violation (32).
        System::Call 'kernel32::CreateFileW(w r3, i 0x40000000, i 0, p 0, i 3, i 0, p 0) i.r0 ?e'
        Pop $1
        ${If} $0 = -1
          ${If} $1 = 32
            StrCpy $Running $3
          ${EndIf}
        ${Else}
          System::Call 'kernel32::CloseHandle(i r0)'
        ${EndIf}
      ${EndIf}
    ${Next}
  ${EndIf}
FunctionEnd

; Waits until neither program runs: asks to close them and retry, or ends with EXIT_RUNNING
; (silently at once). Called before anything is changed.
Function ${UN}WaitUntilNotRunning
  retry:
    Call ${UN}ProgramsRunning
    StrCmp $Running "" 0 +2
    Return
    IfSilent stop
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${TEXT_RUNNING}" IDRETRY retry
  stop:
    SetErrorLevel ${EXIT_RUNNING}
    Quit
FunctionEnd

Function ${UN}ReadAccount
  StrCpy $IsAdmin ""
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 == "Admin"
    StrCpy $IsAdmin "1"
  ${EndIf}
FunctionEnd

; Shell context, registry and default folder of the mode in $AllUsers.
Function ${UN}ApplyMode
  ${If} $AllUsers == "1"
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

; $R0 = a path entry list, $R1 = the folder; $R2 = the list without the folder (written as is, or
; with a backslash at its end), every other entry kept as it stands; $R3 = "1" if one went.
Function ${UN}PathWithout
  StrCpy $R2 ""
  StrCpy $R3 ""
  StrCpy $R6 ""   ; "1" once an entry was kept
  ${Do}
    StrCpy $R4 0
    ${Do}
      StrCpy $R5 $R0 1 $R4
      ${If} $R5 == ""
      ${OrIf} $R5 == ";"
        ${ExitDo}
      ${EndIf}
      IntOp $R4 $R4 + 1
    ${Loop}
    StrCpy $R7 $R0 $R4
    ${If} $R7 == $R1
    ${OrIf} $R7 == "$R1\"
      StrCpy $R3 "1"
    ${ElseIf} $R6 == ""
      StrCpy $R2 $R7
      StrCpy $R6 "1"
    ${Else}
      StrCpy $R2 "$R2;$R7"
    ${EndIf}
    ${If} $R5 == ""
      ${ExitDo}
    ${EndIf}
    IntOp $R4 $R4 + 1
    StrCpy $R0 $R0 "" $R4
  ${Loop}
FunctionEnd

; The size in characters of the PATH value of the mode's environment key in $R8 ("" when there is
; none): a value longer than a setup string is never read, changed or written back.
Function ${UN}PathValueLength
  StrCpy $R8 ""
  ${If} $AllUsers == "1"
    ; HKEY_LOCAL_MACHINE (sign-extended, as Windows defines it), RRF_RT_ANY | RRF_NOEXPAND | RRF_SUBKEY_WOW6464KEY
    System::Call 'advapi32::RegGetValueW(p -2147483646, w "${MACHINE_ENV_KEY}", w "Path", i 0x1001ffff, p 0, p 0, *i 0 r1) i.r0'
  ${Else}
    System::Call 'advapi32::RegGetValueW(p -2147483647, w "${USER_ENV_KEY}", w "Path", i 0x1001ffff, p 0, p 0, *i 0 r1) i.r0'
  ${EndIf}
  ${If} $0 = 0
    IntOp $R8 $1 / 2
  ${EndIf}
FunctionEnd

!macroend

!insertmacro SHARED_FUNCTIONS ""
!insertmacro SHARED_FUNCTIONS "un."

; Removes $INSTDIR from the mode's PATH, where the installer put it.
Function un.RemoveFromPath
  Call un.PathValueLength
  ${If} $R8 == ""
    Return
  ${EndIf}
  ${If} $R8 >= ${NSIS_MAX_STRLEN}
    DetailPrint "PATH 过长, 未修改; 请自行删除其中的 $INSTDIR"
    Return
  ${EndIf}
  ${If} $AllUsers == "1"
    ReadRegStr $R0 HKLM "${MACHINE_ENV_KEY}" "Path"
  ${Else}
    ReadRegStr $R0 HKCU "${USER_ENV_KEY}" "Path"
  ${EndIf}
  StrCpy $R1 $INSTDIR
  Call un.PathWithout
  ${If} $R3 != "1"
    Return
  ${EndIf}
  ${If} $AllUsers == "1"
    WriteRegExpandStr HKLM "${MACHINE_ENV_KEY}" "Path" $R2
  ${ElseIf} $R2 == ""
    ; The user's PATH held nothing else: it goes, as it was before the installer made it.
    DeleteRegValue HKCU "${USER_ENV_KEY}" "Path"
  ${Else}
    WriteRegExpandStr HKCU "${USER_ENV_KEY}" "Path" $R2
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
FunctionEnd


; ---- The setup ----

Var InstalledVersion

Function .onInit
  SetRegView 64
  Call ReadAccount
  ${If} $INSTDIR != ""
    StrCpy $DirFromCmdline "1"
  ${EndIf}
  ${GetParameters} $Params

  ; The mode: the command line's, else that of an earlier installation (the user's first), else
  ; for the current user.
  StrCpy $AllUsers ""
  ReadRegStr $0 HKCU "${UNINST_KEY}" "InstallLocation"
  ReadRegStr $1 HKLM "${UNINST_KEY}" "InstallLocation"
  ${If} $0 == ""
  ${AndIf} $1 != ""
    StrCpy $AllUsers "1"
  ${EndIf}
  ClearErrors
  ${GetOptions} $Params "/AllUsers" $2
  ${IfNot} ${Errors}
    StrCpy $AllUsers "1"
    StrCpy $ModeFixed "1"
  ${EndIf}
  ClearErrors
  ${GetOptions} $Params "/CurrentUser" $2
  ${IfNot} ${Errors}
    StrCpy $AllUsers ""
    StrCpy $ModeFixed "1"
  ${EndIf}
  ${If} $AllUsers == "1"
  ${AndIf} $IsAdmin != "1"
  ${AndIf} ${Silent}
    SetErrorLevel ${EXIT_NEEDS_ADMIN}
    Quit
  ${EndIf}
  Call ApplyMode
  Call DefaultFolder

  ; Nothing runs that the setup would replace: asked here already, before any page.
  Call WaitUntilNotRunning
  Call CheckDowngrade
FunctionEnd

; $INSTDIR for the mode: the earlier installation's folder, else the user's programs folder or
; Program Files; a folder given with /D stays.
Function DefaultFolder
  ReadRegStr $InstalledVersion SHCTX "${UNINST_KEY}" "DisplayVersion"
  ${If} $DirFromCmdline == "1"
    Return
  ${EndIf}
  ReadRegStr $0 SHCTX "${UNINST_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${ElseIf} $AllUsers == "1"
    StrCpy $INSTDIR "$PROGRAMFILES64\KX20"
  ${Else}
    ; FOLDERID_UserProgramFiles: %LOCALAPPDATA%\Programs
    GetKnownFolderPath $0 {5CD7AEE2-2219-4A67-B85D-6C9CE15660CB}
    ${If} $0 == ""
      StrCpy $0 "$LOCALAPPDATA\Programs"
    ${EndIf}
    StrCpy $INSTDIR "$0\KX20"
  ${EndIf}
FunctionEnd

; An older version never silently replaces a newer one.
Function CheckDowngrade
  ${If} $InstalledVersion == ""
    Return
  ${EndIf}
  ${VersionCompare} $InstalledVersion ${VERSION} $0
  ${If} $0 != 1
    Return
  ${EndIf}
  ${If} ${Silent}
    ClearErrors
    ${GetOptions} $Params "/AllowDowngrade" $1
    ${If} ${Errors}
      SetErrorLevel ${EXIT_NEWER_INSTALLED}
      Quit
    ${EndIf}
    Return
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "已安装较新的版本 $InstalledVersion。$\r$\n$\r$\n要换成较旧的版本 ${VERSION} 吗?" IDYES replace
  SetErrorLevel ${EXIT_NEWER_INSTALLED}
  Quit
  replace:
FunctionEnd

; The pages the elevated second start has already been through.
Function SkipWhenElevated
  ClearErrors
  ${GetOptions} $Params "/Elevated" $0
  ${IfNot} ${Errors}
    Abort
  ${EndIf}
FunctionEnd

Function ModePageShow
  ${If} $ModeFixed == "1"
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "安装方式" "选择为谁安装 ${PRODUCT}。"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 24u "只为自己安装不需要管理员权限。为所有用户安装时, 安装程序会请求管理员权限。"
  Pop $0
  ${NSD_CreateRadioButton} 10u 34u -10u 12u "只为我安装(&M)  —  $LOCALAPPDATA\Programs"
  Pop $ModePage.Mine
  ${NSD_CreateRadioButton} 10u 52u -10u 12u "为这台电脑的所有用户安装(&A)  —  $PROGRAMFILES64"
  Pop $ModePage.All
  ${If} $AllUsers == "1"
    ${NSD_Check} $ModePage.All
  ${Else}
    ${NSD_Check} $ModePage.Mine
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $ModePage.All $0
  ${If} $0 = ${BST_CHECKED}
    ${If} $IsAdmin != "1"
      ; Started again with the rights, as the same user; this one ends.
      ClearErrors
      ExecShell "runas" "$EXEPATH" "/AllUsers /Elevated"
      ${If} ${Errors}
        MessageBox MB_OK|MB_ICONEXCLAMATION "${TEXT_NEEDS_ADMIN}"
        Abort
      ${EndIf}
      SetErrorLevel 0
      Quit
    ${EndIf}
    StrCpy $0 "1"
  ${Else}
    StrCpy $0 ""
  ${EndIf}
  ${If} $0 != $AllUsers
    StrCpy $AllUsers $0
    Call ApplyMode
    Call DefaultFolder
    Call CheckDowngrade
  ${EndIf}
FunctionEnd

; Removes what the earlier version in $INSTDIR shipped and this one no longer does, by the list it
; left; nothing the user put there. A folder goes only when empty (the list names a folder after
; its files), and a folder this version ships is kept.
Function RemoveStale
  ClearErrors
  FileOpen $R0 "$INSTDIR\${LIST_NAME}" r
  ${If} ${Errors}
    Return
  ${EndIf}
  ${Do}
    FileRead $R0 $R5
    ${If} ${Errors}
      ${ExitDo}
    ${EndIf}
    Call TrimLine
    Call SafeEntry
    ${If} $R5 == ""
      ${Continue}
    ${EndIf}
    Call IsShipped
    ${If} $R6 == "1"
      ${Continue}
    ${EndIf}
    StrCpy $R7 $R5 "" -1
    ${If} $R7 == "\"
      RMDir "$INSTDIR\$R5"
    ${Else}
      DetailPrint "删除旧版本的文件: $R5"
      Delete "$INSTDIR\$R5"
    ${EndIf}
  ${Loop}
  FileClose $R0
FunctionEnd

; $R6 = "1" when this version ships the entry $R5.
Function IsShipped
  StrCpy $R6 "1"
  !include "${SHIPPED}"
  StrCpy $R6 ""
  shipped:
FunctionEnd

!macro LIST_FUNCTIONS UN
; $R5 without its line end.
Function ${UN}TrimLine
  ${Do}
    StrCpy $R7 $R5 1 -1
    ${If} $R7 == "$\r"
    ${OrIf} $R7 == "$\n"
      StrCpy $R5 $R5 -1
    ${Else}
      ${ExitDo}
    ${EndIf}
  ${Loop}
FunctionEnd

; $R5 emptied unless it names a place inside the folder: relative, no drive, no "..".
Function ${UN}SafeEntry
  StrCpy $R7 $R5 1
  ${If} $R7 == "\"
  ${OrIf} $R7 == "/"
    StrCpy $R5 ""
  ${EndIf}
  ${WordFind} $R5 ":" "E#" $R7
  ${IfNot} ${Errors}
    StrCpy $R5 ""
  ${EndIf}
  ClearErrors
  ${WordFind} $R5 ".." "E#" $R7
  ${IfNot} ${Errors}
    StrCpy $R5 ""
  ${EndIf}
  ClearErrors
FunctionEnd
!macroend
!insertmacro LIST_FUNCTIONS ""
!insertmacro LIST_FUNCTIONS "un."

; An installation from before the list (1.0): its own uninstaller removes it, run from a copy so
; that it waits and its folder can go.
Function RemoveWithoutList
  ${IfNot} ${FileExists} "$INSTDIR\uninstall.exe"
    Return
  ${EndIf}
  InitPluginsDir
  CopyFiles /SILENT "$INSTDIR\uninstall.exe" "$PLUGINSDIR\old-uninstall.exe"
  DetailPrint "卸载以前的版本: $INSTDIR"
  ExecWait '"$PLUGINSDIR\old-uninstall.exe" /S _?=$INSTDIR' $0
  ${If} $0 != 0
    Abort "以前的版本未能卸载 ($0)。"
  ${EndIf}
FunctionEnd

Section "Install"
  ; Asked once more: a page may have stood open for a while.
  Call WaitUntilNotRunning
  ${If} ${FileExists} "$INSTDIR\${LIST_NAME}"
    Call RemoveStale
  ${Else}
    Call RemoveWithoutList
  ${EndIf}

  !include "${FILES}"
  SetOutPath "$INSTDIR"
  File "/oname=${LIST_NAME}" "${LIST}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The console entry starts in the program folder, where kx20ctl can be called by name.
  CreateDirectory "${MENU_FOLDER}"
  CreateShortcut "${MENU_FOLDER}\${PRODUCT}.lnk" "$INSTDIR\kx20tool.exe" "" \
    "$INSTDIR\kx20tool.exe" 0
  CreateShortcut "${MENU_FOLDER}\KX20 命令行 (kx20ctl).lnk" "$WINDIR\System32\cmd.exe" \
    '/K "kx20ctl.exe --help"' "$INSTDIR\kx20ctl.exe" 0

  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINST_KEY}" "Publisher" "${MAKER}"
  WriteRegStr SHCTX "${UNINST_KEY}" "URLInfoAbout" "${MAKER_URL}"
  WriteRegStr SHCTX "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\kx20tool.exe,0"
  WriteRegStr SHCTX "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoRepair" 1
  WriteRegDWORD SHCTX "${UNINST_KEY}" "EstimatedSize" ${SIZE_KB}

  ; kx20ctl by name: App Paths for Run and "start", PATH for a console opened anywhere.
  WriteRegStr SHCTX "${APP_PATH_KEY}" "" "$INSTDIR\kx20ctl.exe"
  WriteRegStr SHCTX "${APP_PATH_KEY}" "Path" "$INSTDIR"
  Call AddToPath
SectionEnd

; Adds $INSTDIR to the mode's PATH unless it is there already.
Function AddToPath
  Call PathValueLength
  StrCpy $R0 ""
  ${If} $R8 != ""
    StrLen $0 $INSTDIR
    IntOp $0 $0 + $R8
    IntOp $0 $0 + 2
    ${If} $0 >= ${NSIS_MAX_STRLEN}
      DetailPrint "PATH 过长, 未加入 $INSTDIR; kx20ctl 可在程序文件夹中或通过“开始”菜单的命令行使用"
      Return
    ${EndIf}
    ${If} $AllUsers == "1"
      ReadRegStr $R0 HKLM "${MACHINE_ENV_KEY}" "Path"
    ${Else}
      ReadRegStr $R0 HKCU "${USER_ENV_KEY}" "Path"
    ${EndIf}
  ${EndIf}
  StrCpy $R9 $R0
  StrCpy $R1 $INSTDIR
  Call PathWithout
  ${If} $R3 == "1"
    Return
  ${EndIf}
  ${If} $R9 == ""
    StrCpy $R9 $INSTDIR
  ${ElseIf} $R9 == ";"
    StrCpy $R9 $INSTDIR
  ${Else}
    StrCpy $0 $R9 1 -1
    ${If} $0 == ";"
      StrCpy $R9 "$R9$INSTDIR"
    ${Else}
      StrCpy $R9 "$R9;$INSTDIR"
    ${EndIf}
  ${EndIf}
  ${If} $AllUsers == "1"
    WriteRegExpandStr HKLM "${MACHINE_ENV_KEY}" "Path" $R9
  ${Else}
    WriteRegExpandStr HKCU "${USER_ENV_KEY}" "Path" $R9
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
FunctionEnd

Function RunAsUser
  ${If} $IsAdmin == "1"
    ; Explorer, already running as the desktop's user, starts it: not elevated.
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\kx20tool.exe"'
  ${Else}
    SetOutPath "$INSTDIR"
    Exec '"$INSTDIR\kx20tool.exe"'
  ${EndIf}
FunctionEnd

; ---- The uninstaller ----

Function un.onInit
  SetRegView 64
  Call un.ReadAccount
  ${GetParameters} $Params
  ; Its mode is that of the installation in its folder.
  StrCpy $AllUsers ""
  ReadRegStr $0 HKLM "${UNINST_KEY}" "InstallLocation"
  ReadRegStr $1 HKCU "${UNINST_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
  ${AndIf} $1 != $INSTDIR
    StrCpy $AllUsers "1"
  ${EndIf}
  ; Run from anywhere else (a copy without _?=, a folder that holds no installation), it would
  ; take that folder for the installation: it removes nothing there.
  ${If} $0 != $INSTDIR
  ${AndIf} $1 != $INSTDIR
  ${AndIfNot} ${FileExists} "$INSTDIR\${LIST_NAME}"
    MessageBox MB_OK|MB_ICONSTOP "$INSTDIR 中没有 ${PRODUCT} 的安装。" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  ${If} $AllUsers == "1"
  ${AndIf} $IsAdmin != "1"
    ${If} ${Silent}
      SetErrorLevel ${EXIT_NEEDS_ADMIN}
      Quit
    ${EndIf}
    ClearErrors
    ExecShell "runas" "$EXEPATH" "_?=$INSTDIR"
    ${If} ${Errors}
      MessageBox MB_OK|MB_ICONEXCLAMATION "${TEXT_NEEDS_ADMIN}"
      SetErrorLevel ${EXIT_NEEDS_ADMIN}
    ${EndIf}
    Quit
  ${EndIf}
  Call un.ApplyMode
  Call un.WaitUntilNotRunning
FunctionEnd

Section "Uninstall"
  Call un.WaitUntilNotRunning

  Delete "${MENU_FOLDER}\${PRODUCT}.lnk"
  Delete "${MENU_FOLDER}\KX20 命令行 (kx20ctl).lnk"
  RMDir "${MENU_FOLDER}"

  ; What the list of the installation names, then what this version shipped (a list lost).
  ClearErrors
  FileOpen $R0 "$INSTDIR\${LIST_NAME}" r
  ${IfNot} ${Errors}
    ${Do}
      FileRead $R0 $R5
      ${If} ${Errors}
        ${ExitDo}
      ${EndIf}
      Call un.TrimLine
      Call un.SafeEntry
      ${If} $R5 == ""
        ${Continue}
      ${EndIf}
      StrCpy $R7 $R5 "" -1
      ${If} $R7 == "\"
        RMDir "$INSTDIR\$R5"
      ${Else}
        Delete "$INSTDIR\$R5"
      ${EndIf}
    ${Loop}
    FileClose $R0
  ${EndIf}
  !include "${UNFILES}"
  Delete "$INSTDIR\${LIST_NAME}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Call un.RemoveFromPath
  DeleteRegKey SHCTX "${APP_PATH_KEY}"
  DeleteRegKey SHCTX "${UNINST_KEY}"
SectionEnd
