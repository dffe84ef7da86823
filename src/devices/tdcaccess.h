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
// 5 characters), the text is cut to 9 characters, and the result must
// follow TDCIsSerial. The normalised text, or nothing when refused.
std::optional<std::string> TDCNormaliseSerial(const std::string& Typed);
// An owner name is accepted when it is longer than 4 characters.
bool TDCOwnerNameAccepted(const std::string& Name);

// The one rule of a VAZ-3 serial number, for what the dialog accepts, the
// stored list and the sections of a reply: four digits, "-", one to four
// digits, both halves decimal numbers above 0 ("1803-0022", "1803-22").
bool TDCIsSerial(const std::string& Serial);
// One device: both follow the rule and their halves are the same numbers
// ("1803-22" and "1803-0022").
bool TDCSameSerial(const std::string& A, const std::string& B);
// The serial as dive files name it: eight digits, the second half padded
// with zeros ("1803-22" gives "18030022"), so that a serial typed short and
// the same serial in full name the same files. A text that does not follow
// the rule loses its first "-" only.
std::string TDCSerial8(const std::string& Serial);
// The serial number of a section head (its 9 characters, padded with NULs
// when shorter), or empty when it does not follow the rule.
std::string TDCSectionSerial(const std::string& Head9);
// 32 ASCII letters or digits.
bool TDCIsValidToken(const std::string& Token);
