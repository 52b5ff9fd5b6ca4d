; The per-user installer of the Windows client: no administrator rights.
; It installs velmoria.exe under %LOCALAPPDATA%\Programs\Velmoria with the
; engine's loader beside it (WebView2Loader.dll, from the WebView2 SDK
; package, with the package's licence and notices), a Start
; menu shortcut, an entry in the user's installed programs and an
; uninstaller, and writes the registration of the velmoria: URL scheme
; (which the program itself never writes); the uninstaller removes exactly
; what the installer wrote. /S installs or uninstalls silently.
;
; makensis -DVERSION=1.1.0 -DEXE=<velmoria.exe> -DLOADER=<WebView2Loader.dll>
;          -DLOADER_LICENSE=<package LICENSE.txt> -DLOADER_NOTICE=<package NOTICE.txt>
;          -DICON=<icon.ico> -DOUT=<setup.exe> installer.nsi

Unicode true
; A 64-bit installer, like the program it installs.
Target amd64-unicode
!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef EXE
  !error "EXE (the path of velmoria.exe) is not defined"
!endif
!ifndef LOADER
  !error "LOADER (the path of the SDK's x64 WebView2Loader.dll) is not defined"
!endif
!ifndef LOADER_LICENSE
  !error "LOADER_LICENSE (the path of the SDK package's LICENSE.txt) is not defined"
!endif
!ifndef LOADER_NOTICE
  !error "LOADER_NOTICE (the path of the SDK package's NOTICE.txt) is not defined"
!endif
!ifndef ICON
  !error "ICON (the path of icon.ico) is not defined"
!endif
!ifndef OUT
  !define OUT "velmoria-${VERSION}-setup.exe"
!endif

!define PRODUCT "Velmoria"
!define PUBLISHER "Velmoria Labs"
!define IDENTIFIER "com.velmoria.desktop"
!define SCHEME "velmoria"
!define SCHEME_KEY "Software\Classes\${SCHEME}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"

Name "${PRODUCT}"
OutFile "${OUT}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
Icon "${ICON}"
UninstallIcon "${ICON}"
SetCompressor /SOLID lzma
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "© 2026 ${PUBLISHER}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=velmoria.exe" "${EXE}"
  ; The program loads the engine's loader from its own folder.
  File "/oname=WebView2Loader.dll" "${LOADER}"
  File "/oname=WebView2Loader.LICENSE.txt" "${LOADER_LICENSE}"
  File "/oname=WebView2Loader.NOTICE.txt" "${LOADER_NOTICE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\velmoria.exe" "" "$INSTDIR\velmoria.exe" 0

  ; The URL scheme: links start "<program>" "<link>".
  WriteRegStr HKCU "${SCHEME_KEY}" "" "URL:${IDENTIFIER} protocol"
  WriteRegStr HKCU "${SCHEME_KEY}" "URL Protocol" ""
  WriteRegStr HKCU "${SCHEME_KEY}\DefaultIcon" "" "$INSTDIR\velmoria.exe,0"
  WriteRegStr HKCU "${SCHEME_KEY}\shell\open\command" "" '"$INSTDIR\velmoria.exe" "%1"'

  ; The user's installed programs.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velmoria.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\velmoria.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\WebView2Loader.LICENSE.txt"
  Delete "$INSTDIR\WebView2Loader.NOTICE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${SCHEME_KEY}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
