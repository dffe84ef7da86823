#pragma once
// The DR5 path of the "Retrieve dives" tab: the start with its volume checks
// and the abort; what it shares with the X1 path is in downloadcontrol.h.
// The window-message handlers MsgDR5USB and ProcDR5Dives are methods of
// TFDLManager (app/ui/mainwindow.h) defined beside these.
#include "devices/downloadengine.h"

class TFDLManager;

// "Start transfer" with the DR5 chosen (radio index 1): finds the DR5's
// volume and its log files, reports what is missing, or starts a TDR5Thread.
void ButtonBeginDR5(TFDLManager& w);

// "Abort" with the DR5 chosen: asks a running DR5 transfer to end, waits for
// it, takes its result and frees it (StopTransfer of the DR5 family).
void ButtonStopDR5Click(TFDLManager& w);
