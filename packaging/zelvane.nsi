; The per-user Windows installer of Zelvane, built by scripts/build-windows.sh with makensis from the
; same staged folder as the zip. It needs no administrator: the program goes to
; %LOCALAPPDATA%\Programs\Zelvane, a folder the user may write to, where the program keeps its list
; (darav.prop) and its template (rdptemp.prop) beside itself.
;
; Defined by the build (makensis -D...):
;   VERSION   the program's version in four numbers, e.g. 1.0.0.8
;   STAGE     the staged program folder
;   FILES     an include file with one "Delete"/"RMDir" line for each staged file and folder, so the
;             uninstaller removes exactly what was installed and never another file
;   SIZE_KB   the staged folder's size in KiB (the uninstall entry's estimated size)
;   ICON      the program's icon file
;   OUTFILE   the installer to write
;
; Switches: /S installs or uninstalls silently; /D=<folder> (last on the line) installs elsewhere.
; The uninstaller keeps the list unless told otherwise: it asks (default: keep), and in silent mode
; it keeps the list unless /REMOVELIST is given.

; A 64-bit installer for the 64-bit program: it runs where the program runs, also on a system
; (or Wine) without the 32-bit layer.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Zelvane"
!define PUBLISHER "The Zelvane developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelvane"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Zelvane"
; An upgrade goes where the last install went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "© ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\zelvane.exe"
!define MUI_FINISHPAGE_RUN_TEXT "运行 ${PRODUCT}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

Section "${PRODUCT}（必需）" SecProgram
    SectionIn RO
    SetOutPath "$INSTDIR"
    ; The staged folder holds only the program's own files: the list and the template are made by
    ; the program beside itself and never shipped with it, so an upgrade leaves them as they are.
    File /r "${STAGE}/*.*"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The Start menu entry starts the program in its own folder.
    CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\zelvane.exe" "" "$INSTDIR\zelvane.exe" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zelvane.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Off unless chosen: the program refuses to run from the desktop folder itself; a shortcut there
; is fine.
Section /o "桌面快捷方式" SecDesktop
    SetOutPath "$INSTDIR"
    CreateShortCut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\zelvane.exe" "" "$INSTDIR\zelvane.exe" 0
SectionEnd

Var KeepList

Function un.onInit
    ; Kept unless /REMOVELIST is given; without /S the user is asked once the uninstall is confirmed.
    StrCpy $KeepList 1
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/REMOVELIST" $R1
    ${IfNot} ${Errors}
        StrCpy $KeepList 0
    ${EndIf}
FunctionEnd

Section "Uninstall"
    ${If} $KeepList == 1
    ${AndIfNot} ${Silent}
        MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON1 \
            "保留计算机列表？$\r$\n$\r$\n选择“是”保留计算机列表（darav.prop）和连接模板（rdptemp.prop），重新安装后可继续使用；选择“否”将它们一并删除。" \
            /SD IDYES IDYES keep
        StrCpy $KeepList 0
    keep:
    ${EndIf}
    ; Exactly the files the installer put here, then the folders they leave empty.
    !include "${FILES}"
    Delete "$INSTDIR\uninstall.exe"
    ${If} $KeepList == 0
        Delete "$INSTDIR\darav.prop"
        Delete "$INSTDIR\darav.prop-journal"
        Delete "$INSTDIR\rdptemp.prop"
    ${EndIf}
    ; Only when nothing else is left in it.
    RMDir "$INSTDIR"

    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$DESKTOP\${PRODUCT}.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
