@echo off
rem The nightly run of downtallywarden on one board, started by the Task
rem Scheduler (nightly-task.xml) or by hand. It runs the downtallywarden.exe
rem beside it. Set the five lines below for the board:
rem   BOARD       the folder the run runs in: where the board shows its
rem               bulletins; the program keeps DW-FILE.DAT, DW-LAST.DAT,
rem               DW-FILE.LCK and TOPDOWNS.ASC there
rem   BOARDROOT   the board's home directory (the node logs and CONFER.CFG),
rem               as the board names it
rem   DOSDRIVE_C  the Windows folder that the board's drive C: stands for;
rem               another drive X: has a line DOSDRIVE_X of its own. Where
rem               the board's C: is the host's own drive C:, leave it empty.
rem   SLOTS       the conference slots whose listings are left alone, if any
rem   LOG         the log that each run's date, screen, warnings and errors
rem               are appended to
rem The exit code is the program's (0: the run ended normally): the Task
rem Scheduler shows it as the task's last run result, and a run that failed
rem says so at the end of the log.
setlocal
set "BOARD=D:\BBSHOST\C\BBS"
set "BOARDROOT=C:\BBS"
set "DOSDRIVE_C=D:\BBSHOST\C"
set "SLOTS="
set "LOG=D:\BBSHOST\downtallywarden.log"

cd /d "%BOARD%"
if errorlevel 1 goto noBoard
>>"%LOG%" echo ---- %DATE% %TIME%
"%~dp0downtallywarden.exe" %SLOTS% >>"%LOG%" 2>&1
set CODE=%ERRORLEVEL%
if not "%CODE%"=="0" >>"%LOG%" echo downtallywarden failed with exit code %CODE%
exit /b %CODE%

:noBoard
rem 3 is the program's own code for a path that is not there.
>>"%LOG%" echo ---- %DATE% %TIME% the board's folder %BOARD% is not there
exit /b 3
