; The Windows installer of the configuration tool, built with makensis (UTF-8 source):
;   makensis -INPUTCHARSET UTF8 -DVERSION=0.1.0.0 -DPROGRAM=qev-config.exe -DICON=qev-config.ico
;            -DOUTFILE=qev-config-0.1.0.0-setup.exe [-DCLI=qevctl.exe] qev-config.nsi
; It installs into Program Files, adds one Start-menu entry for all users and an entry in the
; list of installed programs; its uninstaller removes exactly what was installed. /S installs
; or uninstalls silently.
; With qevctl it offers, off unless chosen, a scheduled task that keeps the controller's clock in
; step with the PC clock, an hour apart and after each start of Windows (qevctl sync-time
; --if-drift 2, as the system account). A silent install chooses it with /SYNCTIME, and
; /PORT=COM5 names the controller's port (without it the task searches the ports).
; It also offers, off unless chosen, a scheduled task that writes the controller's health every
; minute (qevctl health --prometheus) into windows_exporter's textfile folder, as the system
; account: /HEALTH chooses it, with /PORT=COM5, which it needs (it never searches), and
; /TEXTFILE=FOLDER for a textfile folder other than windows_exporter's default.
; The programs are 64-bit, and so is the installer: it runs where they run, and a 64-bit Wine
; without its 32-bit half runs it too.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"

!define TITLE "Конфигурация контроллера QEV CEC RTC"
!define MAKER "QEV CEC RTC project"
!define FOLDER "QEV CEC RTC"
!define SHORTCUT "$SMPROGRAMS\${TITLE}.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\qev-config"
!define TASK "QEV CEC RTC clock"
!define DRIFT_SECONDS 2
!define HEALTH_TASK "QEV CEC RTC health"
!define TEXTFILE_FOLDER "$PROGRAMFILES64\windows_exporter\textfile_inputs"

Name "${TITLE}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${FOLDER}"
BrandingText "${TITLE} ${VERSION}"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductName" "${TITLE}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка: ${TITLE}"
VIAddVersionKey /LANG=1049 "CompanyName" "${MAKER}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "${MAKER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!ifdef CLI
!insertmacro MUI_PAGE_COMPONENTS
!endif
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

; The folder, shortcut and registry entry are those of 64-bit Windows, for all users (.onInit
; is below the sections, whose numbers it uses).

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Программа" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "/oname=qev-config.exe" "${PROGRAM}"
!ifdef CLI
  File "/oname=qevctl.exe" "${CLI}"
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\qev-config.exe" "" "$INSTDIR\qev-config.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${TITLE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${MAKER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\qev-config.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize ${SecProgram} $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

!ifdef CLI
; A task's definition, written as Task Scheduler reads it (UTF-16 with its mark), for qevctl with
; the ARGUMENTS as the system account, then handed to Task Scheduler as task NAME. It stays in
; the program's folder as FILE, where "schtasks /Create /TN NAME /XML FILE /F" can make the task
; again after an edit. TRIGGERS are the task's trigger elements; LIMIT bounds one run.
!macro WriteTask NAME FILE DESCRIPTION TRIGGERS ARGUMENTS LIMIT
  FileOpen $0 "$INSTDIR\${FILE}" w
  FileWriteUTF16LE /BOM $0 '<?xml version="1.0" encoding="UTF-16"?>$\r$\n'
  FileWriteUTF16LE $0 '<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">$\r$\n'
  FileWriteUTF16LE $0 '  <RegistrationInfo><Description>${DESCRIPTION}</Description></RegistrationInfo>$\r$\n'
  FileWriteUTF16LE $0 '  <Triggers>$\r$\n${TRIGGERS}  </Triggers>$\r$\n'
  FileWriteUTF16LE $0 '  <Principals><Principal id="System"><UserId>S-1-5-18</UserId><RunLevel>HighestAvailable</RunLevel></Principal></Principals>$\r$\n'
  FileWriteUTF16LE $0 '  <Settings><MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy><DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries><StopIfGoingOnBatteries>false</StopIfGoingOnBatteries><StartWhenAvailable>true</StartWhenAvailable><ExecutionTimeLimit>${LIMIT}</ExecutionTimeLimit><Enabled>true</Enabled></Settings>$\r$\n'
  FileWriteUTF16LE $0 '  <Actions Context="System"><Exec><Command>$INSTDIR\qevctl.exe</Command><Arguments>${ARGUMENTS}</Arguments></Exec></Actions>$\r$\n'
  FileWriteUTF16LE $0 '</Task>$\r$\n'
  FileClose $0
  nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /Create /TN "${NAME}" /XML "$INSTDIR\${FILE}" /F'
  Pop $0
  ${If} $0 != 0
    DetailPrint "schtasks: $0"
    SetErrorLevel 2
    Abort "Задание планировщика не создано"
  ${EndIf}
!macroend

; The clock task: at each start of Windows, and every hour.
Section /o "Синхронизировать часы устройства каждый час" SecSyncTime
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/PORT=" $R1
  StrCpy $R2 "sync-time --if-drift ${DRIFT_SECONDS}"
  ${IfNot} ${Errors}
  ${AndIf} $R1 != ""
    StrCpy $R2 "--port $R1 $R2"
  ${EndIf}
  !insertmacro WriteTask "${TASK}" "sync-time-task.xml" \
    "Sets the QEV CEC RTC controller$\'s clock from the PC clock when it is ${DRIFT_SECONDS} s or more off." \
    "    <BootTrigger><Enabled>true</Enabled><Delay>PT1M</Delay></BootTrigger>$\r$\n    <TimeTrigger><StartBoundary>2000-01-01T00:00:00</StartBoundary><Enabled>true</Enabled><Repetition><Interval>PT1H</Interval></Repetition></TimeTrigger>$\r$\n" \
    "$R2" "PT10M"
SectionEnd

; The health task: every minute, the reading of the controller on /PORT as a file of the
; Prometheus text format in the textfile folder, qev-PORT.prom, which qevctl replaces whole. The
; file's path is kept in the uninstall key, so that uninstalling removes it rather than leave it
; to go stale.
Section /o "Состояние устройства для Prometheus каждую минуту" SecHealth
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/PORT=" $R1
  ${If} ${Errors}
  ${OrIf} $R1 == ""
    SetErrorLevel 2
    Abort "Для задания состояния нужен порт устройства: /PORT=COMn"
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/TEXTFILE=" $R3
  ${If} ${Errors}
  ${OrIf} $R3 == ""
    StrCpy $R3 "${TEXTFILE_FOLDER}"
  ${EndIf}
  CreateDirectory "$R3"
  StrCpy $R4 "$R3\qev-$R1.prom"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "HealthFile" "$R4"
  !insertmacro WriteTask "${HEALTH_TASK}" "health-task.xml" \
    "Writes the health of the QEV CEC RTC controller on $R1 for Prometheus every minute." \
    "    <BootTrigger><Enabled>true</Enabled></BootTrigger>$\r$\n    <TimeTrigger><StartBoundary>2000-01-01T00:00:00</StartBoundary><Enabled>true</Enabled><Repetition><Interval>PT1M</Interval></Repetition></TimeTrigger>$\r$\n" \
    '--port $R1 health --prometheus "$R4"' "PT1M"
SectionEnd

LangString DESC_SecProgram ${LANG_RUSSIAN} "Окно конфигурации и qevctl."
LangString DESC_SecSyncTime ${LANG_RUSSIAN} "Задание планировщика: при запуске Windows и каждый час qevctl ставит часы устройства по часам ПК, когда они расходятся на ${DRIFT_SECONDS} с и больше."
LangString DESC_SecHealth ${LANG_RUSSIAN} "Задание планировщика: каждую минуту qevctl записывает состояние устройства и телевизора в папку textfile windows_exporter для Prometheus. Нужен порт устройства: /PORT=COMn."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} $(DESC_SecProgram)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecSyncTime} $(DESC_SecSyncTime)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecHealth} $(DESC_SecHealth)
!insertmacro MUI_FUNCTION_DESCRIPTION_END
!endif

; /SYNCTIME chooses the clock task, /HEALTH the health task.
Function .onInit
  SetRegView 64
  SetShellVarContext all
!ifdef CLI
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/SYNCTIME" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecSyncTime}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/HEALTH" $R1
  ${IfNot} ${Errors}
    ; Refused before anything is installed: the health task reads one port, never searches.
    ClearErrors
    ${GetOptions} $R0 "/PORT=" $R1
    ${If} ${Errors}
    ${OrIf} $R1 == ""
      MessageBox MB_ICONSTOP "Для задания состояния нужен порт устройства: /PORT=COMn" /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
    !insertmacro SelectSection ${SecHealth}
  ${EndIf}
!endif
FunctionEnd

Section "Uninstall"
!ifdef CLI
  ; The tasks, when the install made them; nothing happens otherwise.
  nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /Delete /TN "${TASK}" /F'
  Pop $0
  nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /Delete /TN "${HEALTH_TASK}" /F'
  Pop $0
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "HealthFile"
  ${If} $1 != ""
    Delete "$1"
  ${EndIf}
!endif
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\qev-config.exe"
  Delete "$INSTDIR\qevctl.exe"
  Delete "$INSTDIR\sync-time-task.xml"
  Delete "$INSTDIR\health-task.xml"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
