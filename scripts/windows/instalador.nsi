; Instalador do Quorvex para Windows (NSIS), em português do Brasil.
; Instala na pasta de programas do usuário (sem pedir administrador): o programa grava xml/ e a planilha na própria
; pasta. Definições vindas do empacotar: VERSAO, ORIGEM (pasta com os arquivos) e SAIDA (o .exe gerado).
; Instalador de 64 bits, como o programa (e o que o Wine de 64 bits dos testes executa).
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"

Name "Quorvex"
OutFile "${SAIDA}"
InstallDir "$LOCALAPPDATA\Programs\Quorvex"
InstallDirRegKey HKCU "Software\Quorvex" "Pasta"
RequestExecutionLevel user
BrandingText "Quorvex ${VERSAO}"

VIProductVersion "${VERSAO}.0.0"
VIAddVersionKey /LANG=1046 "ProductName" "Quorvex"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalador do Quorvex"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSAO}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSAO}"
VIAddVersionKey /LANG=1046 "LegalCopyright" "Quorvex"

!define MUI_ICON "${ORIGEM}\quorvex_icon.ico"
!define MUI_UNICON "${ORIGEM}\quorvex_icon.ico"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\quorvex.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Abrir o Quorvex agora"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

!define CHAVE_DESINSTALAR "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvex"

Section "Quorvex" SecPrincipal
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${ORIGEM}\quorvex.exe"
  File "${ORIGEM}\quorvex-cli.exe"
  File "${ORIGEM}\quorvex_icon.ico"
  File "${ORIGEM}\LEIA-ME.txt"
  SetOutPath "$INSTDIR\translations"
  File "${ORIGEM}\translations\qtbase_pt_BR.qm"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Desinstalar.exe"

  CreateShortcut "$SMPROGRAMS\Quorvex.lnk" "$INSTDIR\quorvex.exe" "" "$INSTDIR\quorvex_icon.ico" 0
  CreateShortcut "$DESKTOP\Quorvex.lnk" "$INSTDIR\quorvex.exe" "" "$INSTDIR\quorvex_icon.ico" 0

  WriteRegStr HKCU "Software\Quorvex" "Pasta" "$INSTDIR"
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "DisplayName" "Quorvex"
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "DisplayVersion" "${VERSAO}"
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "Publisher" "Quorvex"
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "DisplayIcon" "$INSTDIR\quorvex_icon.ico"
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "UninstallString" '"$INSTDIR\Desinstalar.exe"'
  WriteRegDWORD HKCU "${CHAVE_DESINSTALAR}" "NoModify" 1
  WriteRegDWORD HKCU "${CHAVE_DESINSTALAR}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\quorvex.exe"
  Delete "$INSTDIR\quorvex-cli.exe"
  Delete "$INSTDIR\quorvex_icon.ico"
  Delete "$INSTDIR\LEIA-ME.txt"
  Delete "$INSTDIR\translations\qtbase_pt_BR.qm"
  RMDir "$INSTDIR\translations"
  Delete "$INSTDIR\Desinstalar.exe"
  ; Os chromedriver baixados pelo programa saem junto; a planilha e os XML do usuário ficam.
  RMDir /r "$INSTDIR\drivers"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Quorvex.lnk"
  Delete "$DESKTOP\Quorvex.lnk"
  DeleteRegKey HKCU "${CHAVE_DESINSTALAR}"
  DeleteRegKey HKCU "Software\Quorvex"
SectionEnd
