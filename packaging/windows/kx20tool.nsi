; The Windows installer of kx20tool and kx20ctl, per machine into Program Files. Built by
; scripts/package-windows.sh, which passes:
;   VERSION      the project version (1.0)
;   STAGE        the folder holding everything that gets installed
;   FILES        an include file of SetOutPath/File lines, one per file of STAGE
;   UNFILES      an include file of Delete/RMDir lines undoing exactly those
;   ICON         the programs' icon (.ico)
;   OUTFILE      the installer to write
; The uninstaller removes what the installer made and nothing else: a file the user put into the
; folder keeps the folder. The settings each user's kx20tool writes (%APPDATA%\kx20tool.ini) are
; the user's and stay.

; A 64-bit installer for the 64-bit programs: Program Files and the registry are the 64-bit ones
; without redirection, and it runs where a 32-bit one needs WOW64 (wine64 alone, Windows Server
; without it).
Target amd64-unicode
Unicode true
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define PRODUCT "KX20 调试软件"
!define MAKER "Corvane"
!define MAKER_URL "https://www.corvane.example/"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KX20"
!define MENU_FOLDER "$SMPROGRAMS\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\KX20"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
; The licence grants rights and asks nothing of the person installing: read, then go on.
!define MUI_LICENSEPAGE_TEXT_TOP "本软件按 GNU 通用公共许可证第 3 版或(由您选择)任何更新版本发布。"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "许可证全文也安装在程序文件夹的 COPYING.txt 中; Qt 等组件的许可证在 licenses 文件夹中。"
!define MUI_LICENSEPAGE_BUTTON "下一步(&N) >"
!insertmacro MUI_PAGE_LICENSE "${STAGE}/COPYING.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\kx20tool.exe"
!define MUI_FINISHPAGE_RUN_TEXT "运行 ${PRODUCT}"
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

Var OldDir

Function .onInit
  ; The 64-bit registry and the start menu of all users, like the 64-bit program folder.
  SetRegView 64
  SetShellVarContext all
  ; An earlier installation's folder is offered again, unless /D named one.
  ReadRegStr $OldDir HKLM "${UNINST_KEY}" "InstallLocation"
  ${If} $OldDir != ""
  ${AndIf} $INSTDIR == "$PROGRAMFILES64\KX20"
    StrCpy $INSTDIR $OldDir
  ${EndIf}
FunctionEnd

Section "Install"
  ; An earlier installation is removed first, by its own uninstaller, so that no file of it that
  ; this version no longer has stays behind.
  ${If} $OldDir != ""
  ${AndIf} ${FileExists} "$OldDir\uninstall.exe"
    DetailPrint "卸载以前的版本: $OldDir"
    ExecWait '"$OldDir\uninstall.exe" /S _?=$OldDir'
    Delete "$OldDir\uninstall.exe"
    RMDir "$OldDir"
  ${EndIf}
  !include "${FILES}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The console entry starts in the program folder, where kx20ctl can be called by name.
  CreateDirectory "${MENU_FOLDER}"
  CreateShortcut "${MENU_FOLDER}\${PRODUCT}.lnk" "$INSTDIR\kx20tool.exe" "" \
    "$INSTDIR\kx20tool.exe" 0
  CreateShortcut "${MENU_FOLDER}\KX20 命令行 (kx20ctl).lnk" "$WINDIR\System32\cmd.exe" \
    '/K "kx20ctl.exe --help"' "$INSTDIR\kx20ctl.exe" 0

  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${MAKER}"
  WriteRegStr HKLM "${UNINST_KEY}" "URLInfoAbout" "${MAKER_URL}"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\kx20tool.exe,0"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Uninstall"
  Delete "${MENU_FOLDER}\${PRODUCT}.lnk"
  Delete "${MENU_FOLDER}\KX20 命令行 (kx20ctl).lnk"
  RMDir "${MENU_FOLDER}"

  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
