@echo off
rem live.cmd [PANEL.cfg [SCENARIO.scn]] [options]: the panel in a window, in
rem real time; without a panel, the built-in one, flown by hand.
setlocal
"%~dp0Gauges\bench.exe" live %*
exit /b %errorlevel%
