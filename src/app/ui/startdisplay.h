#pragma once
// The display of a start: the first start opens it for its windows (and
// says in one line when it has none), a later start only when it has a
// message box to show.
#include <QApplication>
#include <memory>
#include <string>

#include "app/ui/inputquery.h"
#include "app/ui/toolkitargs.h"
#include "core/msgdlg.h"

// The display the command line or the environment names, as "-platform
// NAME", "-display NAME" or "NAME=value" (a platform of the toolkit's that
// needs none, as the tests' offscreen one, counts); empty when none is
// named.
std::string NamedDisplay(const TToolkitCommandLine& CommandLine);

// What a start that needs a display says when it has none: one line.
std::string NoDisplayLine(const TToolkitCommandLine& CommandLine);

// The application on the display the command line or the environment
// names; none (and nothing shown) when none is named. When the named one
// cannot be opened the process ends with exit code 1, saying NoDisplay
// (when not empty) instead of the toolkit's abort.
std::unique_ptr<QApplication> OpenApplication(int& Argc, char** Argv, const TToolkitCommandLine& CommandLine,
                                              const std::string& NoDisplay);

// The program's name, in the title of every window and message box.
void NameApplication();

// The message boxes of a later start, which may have no display at all:
// the display is opened only when a box is to be shown, and a start
// without one shows none (it has said why it ends on its standard error).
class TLaterStartPresenter : public TMessagePresenter {
 public:
  TLaterStartPresenter(int& Argc, char** Argv, const TToolkitCommandLine& CommandLine)
      : argc_(Argc), argv_(Argv), commandLine_(CommandLine) {}
  int ShowMessage(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx, int x,
                  int y) override;
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value, int x,
                  int y) override;

 private:
  bool Open();
  int& argc_;
  char** argv_;
  TToolkitCommandLine commandLine_;
  std::unique_ptr<QApplication> app_;
  TQtMessagePresenter boxes_;
};
