#pragma once
// Display names of newly downloaded dives (see mainwindow_details.cpp).
#include <optional>
#include <string>
#include <vector>

#include "devices/downloadengine.h"

// Gives each new dive the display name of the rename dialog's default
// scheme and stores them in the serial map. The text listing the names
// ("name, " each), or nothing when the scheme is off.
std::optional<std::string> MakeNewUploadAliases(const std::vector<TNewDiveUpload>& NewDives);
