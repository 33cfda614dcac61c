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
; An interactive install asks for that port on a page of its own, after the parts.
; /PATH chooses the part that puts the program folder (qevctl.exe) on the system PATH.
; The installer speaks Russian where Windows does, English elsewhere.
; A scripted uninstall that must wait for the removal runs the uninstaller in place:
;   uninstall.exe /S _?=C:\Program Files\QEV CEC RTC
; (a plain "uninstall.exe /S" copies itself away and returns at once); it then removes itself
; and the folder before it returns.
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
!include "nsDialogs.nsh"
!include "WordFunc.nsh"

!define TITLE "Конфигурация контроллера QEV CEC RTC"
!define TITLE_EN "QEV CEC RTC configuration"
!define MAKER "QEV CEC RTC project"
!define FOLDER "QEV CEC RTC"
!define SHORTCUT "$SMPROGRAMS\${TITLE}.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\qev-config"
!define TASK "QEV CEC RTC clock"
!define DRIFT_SECONDS 2
!define HEALTH_TASK "QEV CEC RTC health"
!define TEXTFILE_FOLDER "$PROGRAMFILES64\windows_exporter\textfile_inputs"
; What the clock task printed, each run's lines after the time it ran.
!define LOG_FOLDER "$APPDATA\${FOLDER}"
!define SYNC_LOG "${LOG_FOLDER}\sync-time.log"
; The longest PATH the installer edits: a longer one would not fit an NSIS string whole.
!define /math PATH_ROOM ${NSIS_MAX_STRLEN} - 1
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

; The port the tasks use: /PORT= or the port page; empty, the clock task searches.
Var Port
Var PortField

Name "$(TITLE_TEXT)"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${FOLDER}"
BrandingText "$(TITLE_TEXT) ${VERSION}"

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
Page custom PortPage PortPageLeave
!endif
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first language is the one for a Windows that speaks neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Russian"

LangString TITLE_TEXT ${LANG_RUSSIAN} "${TITLE}"
LangString TITLE_TEXT ${LANG_ENGLISH} "${TITLE_EN}"
LangString TASK_NOT_MADE ${LANG_RUSSIAN} "Задание планировщика не создано"
LangString TASK_NOT_MADE ${LANG_ENGLISH} "The scheduled task was not created"
LangString HEALTH_NEEDS_PORT ${LANG_RUSSIAN} "Для задания состояния нужен порт устройства: /PORT=COMn"
LangString HEALTH_NEEDS_PORT ${LANG_ENGLISH} "The health task needs the controller's port: /PORT=COMn"
LangString PORT_TITLE ${LANG_RUSSIAN} "Порт устройства"
LangString PORT_TITLE ${LANG_ENGLISH} "Controller port"
LangString PORT_SUBTITLE ${LANG_RUSSIAN} "Порт, с которым работают задания планировщика"
LangString PORT_SUBTITLE ${LANG_ENGLISH} "The port the scheduled tasks use"
LangString PORT_TEXT ${LANG_RUSSIAN} "Порт контроллера, например COM5. Пустое поле: задание часов ищет устройство на всех портах (заданию состояния порт нужен)."
LangString PORT_TEXT ${LANG_ENGLISH} "The controller's port, for example COM5. Left empty, the clock task searches every port (the health task needs one)."
LangString PATH_TOO_LONG ${LANG_RUSSIAN} "PATH слишком длинный для установщика: папка программы не добавлена"
LangString PATH_TOO_LONG ${LANG_ENGLISH} "PATH is too long for the installer: the program folder was not added"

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
  ; The entry is named in the installer's language; the uninstaller reads its path back.
  StrCpy $R9 "$SMPROGRAMS\$(TITLE_TEXT).lnk"
  CreateShortcut "$R9" "$INSTDIR\qev-config.exe" "" "$INSTDIR\qev-config.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "$(TITLE_TEXT)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Shortcut" "$R9"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${MAKER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\qev-config.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize ${SecProgram} $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

!ifdef CLI
; A task's definition, written as Task Scheduler reads it (UTF-16 with its mark), for qevctl with
; the ARGUMENTS as the system account, then handed to Task Scheduler as task NAME. It stays in
; the program's folder as FILE, where "schtasks /Create /TN NAME /XML FILE /F" can make the task
; again after an edit. TRIGGERS are the task's trigger elements; LIMIT bounds one run;
; PROGRAM_FILE, in the program folder, is what the task runs.
!macro WriteTask NAME FILE DESCRIPTION TRIGGERS ARGUMENTS LIMIT PROGRAM_FILE
  FileOpen $0 "$INSTDIR\${FILE}" w
  FileWriteUTF16LE /BOM $0 '<?xml version="1.0" encoding="UTF-16"?>$\r$\n'
  FileWriteUTF16LE $0 '<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">$\r$\n'
  FileWriteUTF16LE $0 '  <RegistrationInfo><Description>${DESCRIPTION}</Description></RegistrationInfo>$\r$\n'
  FileWriteUTF16LE $0 '  <Triggers>$\r$\n${TRIGGERS}  </Triggers>$\r$\n'
  FileWriteUTF16LE $0 '  <Principals><Principal id="System"><UserId>S-1-5-18</UserId><RunLevel>HighestAvailable</RunLevel></Principal></Principals>$\r$\n'
  FileWriteUTF16LE $0 '  <Settings><MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy><DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries><StopIfGoingOnBatteries>false</StopIfGoingOnBatteries><StartWhenAvailable>true</StartWhenAvailable><ExecutionTimeLimit>${LIMIT}</ExecutionTimeLimit><Enabled>true</Enabled></Settings>$\r$\n'
  FileWriteUTF16LE $0 '  <Actions Context="System"><Exec><Command>$INSTDIR\${PROGRAM_FILE}</Command><Arguments>${ARGUMENTS}</Arguments></Exec></Actions>$\r$\n'
  FileWriteUTF16LE $0 '</Task>$\r$\n'
  FileClose $0
  nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /Create /TN "${NAME}" /XML "$INSTDIR\${FILE}" /F'
  Pop $0
  ${If} $0 != 0
    DetailPrint "schtasks: $0"
    SetErrorLevel 2
    Abort "$(TASK_NOT_MADE)"
  ${EndIf}
!macroend

; The clock task: at each start of Windows, and every hour. It runs qevctl through a batch file
; that adds what qevctl printed, after the time, to the log in ProgramData.
Section /o "$(SEC_SYNC_TIME)" SecSyncTime
  StrCpy $R2 "sync-time --if-drift ${DRIFT_SECONDS}"
  ${If} $Port != ""
    StrCpy $R2 "--port $Port $R2"
  ${EndIf}
  CreateDirectory "${LOG_FOLDER}"
  FileOpen $0 "$INSTDIR\sync-time-task.cmd" w
  FileWrite $0 '@echo off$\r$\n'
  FileWrite $0 '>>"${SYNC_LOG}" echo %DATE% %TIME% qevctl %*$\r$\n'
  FileWrite $0 '"%~dp0qevctl.exe" %* >>"${SYNC_LOG}" 2>&1$\r$\n'
  FileWrite $0 'exit /b %ERRORLEVEL%$\r$\n'
  FileClose $0
  !insertmacro WriteTask "${TASK}" "sync-time-task.xml" \
    "Sets the QEV CEC RTC controller$\'s clock from the PC clock when it is ${DRIFT_SECONDS} s or more off." \
    "    <BootTrigger><Enabled>true</Enabled><Delay>PT1M</Delay></BootTrigger>$\r$\n    <TimeTrigger><StartBoundary>2000-01-01T00:00:00</StartBoundary><Enabled>true</Enabled><Repetition><Interval>PT1H</Interval></Repetition></TimeTrigger>$\r$\n" \
    "$R2" "PT10M" "sync-time-task.cmd"
SectionEnd

; The health task: every minute, the reading of the controller on /PORT as a file of the
; Prometheus text format in the textfile folder, qev-PORT.prom, which qevctl replaces whole. The
; file's path is kept in the uninstall key, so that uninstalling removes it rather than leave it
; to go stale.
Section /o "$(SEC_HEALTH)" SecHealth
  ${GetParameters} $R0
  StrCpy $R1 $Port
  ${If} $R1 == ""
    SetErrorLevel 2
    Abort "$(HEALTH_NEEDS_PORT)"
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
    '--port $R1 health --prometheus "$R4"' "PT1M" "qevctl.exe"
SectionEnd

; The program folder on the system PATH, so that qevctl runs from any prompt. NSIS holds strings
; of a bounded length: a PATH that may not fit is left as it is rather than cut.
Section /o "$(SEC_PATH)" SecPath
  ReadRegStr $R0 HKLM "${ENVIRONMENT_KEY}" "Path"
  StrLen $R1 "$R0;$INSTDIR"
  ${If} $R1 >= ${PATH_ROOM}
    DetailPrint "$(PATH_TOO_LONG)"
    Return
  ${EndIf}
  ClearErrors
  ${WordFind} "$R0" ";" "E/$INSTDIR" $R2
  ${If} ${Errors}
    ${If} $R0 == ""
      StrCpy $R0 "$INSTDIR"
    ${Else}
      StrCpy $R0 "$R0;$INSTDIR"
    ${EndIf}
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$R0"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "OnPath" 1
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
  ${EndIf}
SectionEnd

LangString DESC_SecProgram ${LANG_RUSSIAN} "Окно конфигурации и qevctl."
LangString DESC_SecProgram ${LANG_ENGLISH} "The configuration window and qevctl."
LangString DESC_SecSyncTime ${LANG_RUSSIAN} "Задание планировщика: при запуске Windows и каждый час qevctl ставит часы устройства по часам ПК, когда они расходятся на ${DRIFT_SECONDS} с и больше. Журнал: ${SYNC_LOG}."
LangString DESC_SecSyncTime ${LANG_ENGLISH} "A scheduled task: at each start of Windows and every hour qevctl sets the controller's clock from the PC clock when they are ${DRIFT_SECONDS} s or more apart. Log: ${SYNC_LOG}."
LangString DESC_SecHealth ${LANG_RUSSIAN} "Задание планировщика: каждую минуту qevctl записывает состояние устройства и телевизора в папку textfile windows_exporter для Prometheus. Нужен порт устройства."
LangString DESC_SecHealth ${LANG_ENGLISH} "A scheduled task: every minute qevctl writes the state of the controller and the television into windows_exporter's textfile folder for Prometheus. Needs the controller's port."
LangString DESC_SecPath ${LANG_RUSSIAN} "Папка программы в системном PATH: qevctl запускается из любой командной строки."
LangString DESC_SecPath ${LANG_ENGLISH} "The program folder on the system PATH: qevctl runs from any command prompt."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} $(DESC_SecProgram)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecSyncTime} $(DESC_SecSyncTime)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecHealth} $(DESC_SecHealth)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} $(DESC_SecPath)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; The port page, shown when a task is chosen: the field starts with /PORT= when given.
Function PortPage
  ${IfNot} ${SectionIsSelected} ${SecSyncTime}
  ${AndIfNot} ${SectionIsSelected} ${SecHealth}
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "$(PORT_TITLE)" "$(PORT_SUBTITLE)"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 36u "$(PORT_TEXT)"
  Pop $0
  ${NSD_CreateText} 0 42u 60u 12u "$Port"
  Pop $PortField
  nsDialogs::Show
FunctionEnd

Function PortPageLeave
  ${NSD_GetText} $PortField $Port
  ${If} $Port == ""
  ${AndIf} ${SectionIsSelected} ${SecHealth}
    MessageBox MB_ICONEXCLAMATION "$(HEALTH_NEEDS_PORT)"
    Abort
  ${EndIf}
FunctionEnd
!endif

; The parts' names, short enough for the list of parts.
LangString SEC_SYNC_TIME ${LANG_RUSSIAN} "Часы по ПК каждый час"
LangString SEC_SYNC_TIME ${LANG_ENGLISH} "Hourly clock sync"
LangString SEC_HEALTH ${LANG_RUSSIAN} "Состояние для Prometheus"
LangString SEC_HEALTH ${LANG_ENGLISH} "Health for Prometheus"
LangString SEC_PATH ${LANG_RUSSIAN} "qevctl в PATH"
LangString SEC_PATH ${LANG_ENGLISH} "qevctl on PATH"

; /SYNCTIME chooses the clock task, /HEALTH the health task, /PATH the folder on PATH.
Function .onInit
  SetRegView 64
  SetShellVarContext all
!ifdef CLI
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/PORT=" $Port
  ${If} ${Errors}
    StrCpy $Port ""
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/PATH" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecPath}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/SYNCTIME" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecSyncTime}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/HEALTH" $R1
  ${IfNot} ${Errors}
    ; Refused before anything is installed: the health task reads one port, never searches.
    ${If} $Port == ""
      MessageBox MB_ICONSTOP "$(HEALTH_NEEDS_PORT)" /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
    !insertmacro SelectSection ${SecHealth}
  ${EndIf}
!endif
FunctionEnd

Section "Uninstall"
!ifdef CLI
  ; The program folder off PATH, when the install put it there.
  ReadRegDWORD $1 HKLM "${UNINSTALL_KEY}" "OnPath"
  ${If} $1 == 1
    ReadRegStr $R0 HKLM "${ENVIRONMENT_KEY}" "Path"
    ; A PATH longer than an NSIS string holds is left as it is (the install wrote one that fitted).
    StrLen $R1 $R0
    ${If} $R1 < ${PATH_ROOM}
      ${un.WordReplace} "$R0" ";$INSTDIR" "" "+" $R0
      ${If} $R0 == "$INSTDIR"
        StrCpy $R0 ""
      ${EndIf}
      WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$R0"
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
    ${EndIf}
  ${EndIf}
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
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "Shortcut"
  ${If} $1 != ""
    Delete "$1"
  ${EndIf}
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\qev-config.exe"
  Delete "$INSTDIR\qevctl.exe"
  Delete "$INSTDIR\sync-time-task.xml"
  Delete "$INSTDIR\sync-time-task.cmd"
  Delete "$INSTDIR\health-task.xml"
  Delete "${SYNC_LOG}"
  RMDir "${LOG_FOLDER}"
  ; Run in place (_?=), the uninstaller is this very file, which Windows does not let a running
  ; program delete but does let it move: out of the folder then, to go when Windows next starts.
  ; Where even the move is refused (Wine), the file and the folder go at the next start.
  ClearErrors
  Delete "$INSTDIR\uninstall.exe"
  ${If} ${Errors}
    GetTempFileName $1
    Delete "$1"
    ClearErrors
    Rename "$INSTDIR\uninstall.exe" "$1"
    ${If} ${Errors}
      Delete /REBOOTOK "$INSTDIR\uninstall.exe"
    ${Else}
      Delete /REBOOTOK "$1"
    ${EndIf}
  ${EndIf}
  RMDir /REBOOTOK "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
