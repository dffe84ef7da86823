#pragma once
// The VAZ-3 cloud log service's queries and replies: building the
// registration and token queries, finding the next dive number to ask for,
// and importing a reply of LOG, CFG and PO2 sections into dive files and
// configuration files.
//
// A reply comes from the network: every count, length and offset in it is
// checked against the reply before use, and a serial number goes into a
// file name only when it is four digits, "-", four digits and one of the
// serial numbers asked for.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Largest reply accepted from the service.
constexpr std::int64_t TDCMaxReplyBytes = 128LL * 1024 * 1024;

// Percent-encodes a value for a query: letters, digits and "-._~" stay,
// every other byte becomes "%XX" (a blank "%20").
std::string TDCQueryEncode(const std::string& Value);

// "register=1&units=N&sn_1=..&name_1=.." with every value encoded.
std::string TDCRegisterQuery(const std::vector<std::string>& Serials,
                             const std::vector<std::string>& OwnerNames);

// "user_token=T&<serial>=<next dive>..." with every value encoded; nothing
// when the token is not 32 letters or digits. NextDive defaults to
// TDC_NextDiveFile in the data folder.
std::optional<std::string> TDCTokenQuery(
    const std::string& Token, const std::vector<std::string>& Serials,
    const std::function<std::int32_t(const std::string&)>& NextDive = {});

// The next dive number to ask for: one past the highest n for which a file
// sn8 + "_" + n (at least 3 digits) + "_" ... + ".qxdive" exists in Folder
// (default: the data folder), where sn8 is TDCSerial8 of the serial; the
// search gives up 20 numbers after the last hit, so it is 1 when
// no dive 1 to 20 exists.
std::int32_t TDC_NextDiveFile(const std::string& Serial, const std::string& Folder = {});

// Outcome of importing one reply.
struct TTDCImportResult {
  std::vector<std::string> Lines;  // "Imported dive: ...", ..., in order
  // False when the import ended early: a malformed part of the reply, or a
  // file that could not be written; the last line says which.
  bool Complete = true;
  int DivesWritten = 0;
};

// The line that ends the import of a malformed reply.
constexpr const char* TDCReplyNotUnderstood = "Error: reply not understood.";

// Imports a token-query reply into Folder (ending in "/"). Asked holds the
// serial numbers of the request. Files written before a malformed part stay;
// the malformed part ends the import with TDCReplyNotUnderstood as its last
// line. A dive file that exists already keeps its description. A file that
// took its name while the folder could not be flushed after it is followed
// by a line saying that it is in place but may not survive a power cut; the
// import goes on.
TTDCImportResult TDCImportReply(const std::string& Reply, const std::vector<std::string>& Asked,
                                const std::string& Folder);
