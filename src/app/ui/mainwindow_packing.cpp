// Background packing of the data folder, asked for at every start and after
// each archive import.
#include "app/convertthread.h"
#include "app/ui/mainwindow.h"

void TFDLManager::ConvertLargeToSmall(WPARAM, LPARAM) { RequestConvertLargeToSmall(ConvertThread); }
