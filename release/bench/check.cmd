@echo off
rem check.cmd [PANEL.cfg SCENARIO... [--junit FILE]]: flies each scenario and
rem checks its expect lines; 0 when every one holds, 1 when one does not.
rem Without a panel (options alone go with them): the built-in panel and
rem scenarios, the results in JUnit's format in check.xml beside this file.
setlocal
set "bench=%~dp0Gauges\bench.exe"
set "first=%~1"
if not defined first goto builtin
if "%first:~0,1%"=="-" goto builtin
"%bench%" check %*
exit /b %errorlevel%
:builtin
set "builtin=%~dp0Gauges\scenarios"
"%bench%" check "%builtin%\panel.cfg" "%builtin%" --junit "%~dp0check.xml" %*
exit /b %errorlevel%
