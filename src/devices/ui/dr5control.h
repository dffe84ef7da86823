#pragma once
// The DR5 path of the "Retrieve dives" tab: the start with its volume checks,
// the abort, and taking a finished DR5 transfer's result into the main
// window. The window-message handlers MsgDR5USB and ProcDR5Dives are
// methods of TFDLManager (app/ui/mainwindow.h) defined beside these.
#include "devices/downloadengine.h"

class TFDLManager;

// "Start transfer" with the DR5 chosen (radio index 1): finds the DR5's
// volume and its log files, reports what is missing, or starts a TDR5Thread.
void ButtonBeginDR5(TFDLManager& w);

// "Abort" with the DR5 chosen: asks a running DR5 transfer to end, waits for
// it, takes its result and frees it.
void ButtonStopDR5Click(TFDLManager& w);

// Takes a finished DR5 transfer's result into the main window's copies: the
// new-dive list NewDR5Dives, the bookmark and calibration pages, the DR5
// settings image and the flash layout.
void ApplyDR5TransferResult(TFDLManager& w, const TTransferResult& result);
