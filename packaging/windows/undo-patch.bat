@echo off
chcp 65001 >nul
rem Takes back the last patch Tavro Patchtool applied to the game. Set the game
rem folder below (right-click this file, choose Edit), save, then double-click
rem this file.
rem Keep the quotes around the line's NAME=folder; a folder may end with a
rem backslash or not. %~dp0 is the folder this file is in.
rem The chcp line above has the rest of this file read as UTF-8: saved as UTF-8
rem (Notepad's "UTF-8", not "UTF-8 with BOM"), a folder may have letters of any
rem language.
setlocal

rem The folder the game is installed in.
set "GAME_DIR=C:\Games\Tavro\"

"%~dp0tavropatchtool.exe" -undo -gameDir "%GAME_DIR%"
set "TAVRO_EXIT=%ERRORLEVEL%"
rem The tool waits for a key once the patch is taken back. When it was not, the
rem window is kept open here, so that its messages can be read.
if not "%TAVRO_EXIT%"=="0" pause
exit /b %TAVRO_EXIT%
