@echo off
rem envelope.cmd [MODULE.gau [OUTDIR]] [options]: where a GPWS module warns,
rem charted into OUTDIR\index.html. Without a module (options alone go with
rem it): the one in Gauges, into the folder envelope beside this file, then
rem its index.html in the browser.
setlocal
set "bench=%~dp0Gauges\bench.exe"
set "first=%~1"
if not defined first goto builtin
if "%first:~0,1%"=="-" goto builtin
"%bench%" envelope %*
exit /b %errorlevel%
:builtin
set "out=%~dp0envelope"
"%bench%" envelope "%~dp0Gauges\KX_915_GPWS.gau" "%out%" %*
set code=%errorlevel%
if %code% equ 0 start "" "%out%\index.html"
exit /b %code%
