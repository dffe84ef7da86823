#pragma once
// Desktop helpers shared by many windows.
#include <QRect>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

// Splits an argument text at blanks into separate arguments; double quotes
// group (and are removed).
std::vector<std::string> SplitShellArgs(const std::string& text);

// Runs a program of the desktop. The target is FileName, preceded by Folder
// and "/" when Folder is not empty, followed by a blank and Params when Params
// is not empty. With UseOpen the desktop's open command receives the target
// as one argument (double quotes around it are removed, nothing is split),
// and only when it is an http or https address with a host, a mailto
// address, or a file in one of the program's own folders (data, settings,
// backup, export, temporary, the bundle's documents); anything else is
// refused with a message box and false. Without UseOpen FileName is looked
// up on the search path and run with Params. No shell is involved. Returns
// true when the program could be started; throws std::runtime_error with
// the system's message when it could not. With UseOpen, an address that no
// program of the desktop takes (no browser, no mail program) is said in a
// message box and gives false.
bool ShellExecOpen(bool UseOpen, const std::string& Folder, const std::string& FileName,
                   const std::string& Params);

// The folder of the documents that come with the program (user manual,
// acknowledgements, licence): the application bundle's resources folder,
// ending with "/". Its files count as the program's own for ShellExecOpen.
std::string BundleDocumentsFolder();
// Tests give the documents a folder of their own ("" = the bundle's).
void SetBundleDocumentsFolder(const std::string& folder);

// Tests replace how the open command is carried out (no desktop needed); the
// hook receives the argument list the open command would get.
void SetOpenCommandHook(std::function<bool(const std::vector<std::string>&)> hook);

// Key 9 (Tab) moves the focus from Control to the next control in tab order.
void SendKey(int Key, QWidget* Control);

// Moves a rectangle (left, top, width, height) into the desktop's work area;
// true when anything moved.
bool FormIntoScreen(QRect& Rect);
bool FormIntoScreen(QRect& Rect, const QRect& workArea);
