#pragma once
#include <string>

#include "core/msgdlg.h"

class QWidget;
// What the dive windows need of the shell that opens them: the view flags it
// keeps for every dive window, the walk to the next or previous listed dive,
// and the news that a dive's description was saved.
class QWidget;

class TDiveWindowHost {
 public:
  bool ShowTimeSeconds = false;  // run times with seconds
  bool SACPanelVisible = false;  // the gas consumption panel shows on open

  // Opens the dive step places after (1) or before (-1) the one of sender in
  // the dive list.
  virtual void NextBack(int step, QWidget* sender) = 0;
  // A dive file's description was saved: the dive summary needs a rebuild.
  virtual void DiveDescriptionChanged() = 0;
  // Exports the dive of this dive file (full path) with the shell's export;
  // false when the shell cannot (the dive is not in its dive list).
  virtual bool ExportShownDive(const std::string& DiveFile, QWidget* sender) = 0;
  // A message about a dive file that a window not yet on the screen could
  // not show, over the shell's window (the dive window has no place yet).
  virtual void TellAboutDiveFile(const std::string& Msg, TMsgDlgType Type) = 0;

 protected:
  ~TDiveWindowHost() = default;
};

// The shell that dive windows report to (nullptr: none, as in tests of a
// dive window alone).
void SetDiveWindowHost(TDiveWindowHost* host);
TDiveWindowHost* DiveWindowHost();
