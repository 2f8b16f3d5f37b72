@echo off
rem scenarios.cmd [options]: every built-in scenario into the folder report
rem beside this file, then its index.html in the browser.
setlocal
set "report=%~dp0report"
"%~dp0Gauges\bench.exe" scenarios "%report%" %*
set code=%errorlevel%
if %code% equ 0 start "" "%report%\index.html"
exit /b %code%
