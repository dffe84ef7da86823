#pragma once
// Access to the VAZ-3 cloud log service: the stored log-on token and serial
// numbers, the checks of what the diver types in the log-on dialog, and the
// service address.
#include <optional>
#include <string>
#include <vector>

// Built-in address of the service's script, a placeholder on a reserved
// name; the settings value "TDCLog_SubmitPage" replaces it when present.
extern const char* const TDCLog_SubmitPage;
// True when the diver named the service ("TDCLog_SubmitPage" holds an
// address); until then no retrieval sends anything.
bool TDCLogSubmitPageNamed();
// The address to use: the setting when present and not empty, else the
// built-in one. Read in the main thread before a retrieval starts.
std::string TDCLogSubmitPage();

// Clears (Save), writes (Token and at least one serial) and reads back the
// stored access. Returns the stored token, or "" when none is stored;
// Serials receives the stored serial numbers "VAZ-3_sn_1", "VAZ-3_sn_2", ...
// up to the first one missing (only when a token is stored). Reading and
// clearing do not create the settings key; writing does. Saved (when
// given) tells whether a write asked for reached the settings file.
std::string TDC3RodiRivAcess(bool Save, const std::string& Token, std::vector<std::string>& Serials,
                             bool* Saved = nullptr);

// The serial numbers the log-on dialog lists: each of "VAZ-3_sn_1" to
// "VAZ-3_sn_10" that exists, in order.
std::vector<std::string> TDCListedSerials();

// The log-on dialog's handling of a typed serial number: a "-" is put in
// front of the 5th character when it is not one already (texts longer than
// 5 characters), the text is cut to 9 characters, and both halves
// (characters 1-4 and 6-9) must be decimal numbers above 0. The normalised
// text, or nothing when refused.
std::optional<std::string> TDCNormaliseSerial(const std::string& Typed);
// An owner name is accepted when it is longer than 4 characters.
bool TDCOwnerNameAccepted(const std::string& Name);

// Four digits, "-", four digits.
bool TDCIsSerial9(const std::string& Serial);
// 32 ASCII letters or digits.
bool TDCIsValidToken(const std::string& Token);
