#pragma once
// Background packing of the data folder: every dive file still in the large
// form is packed into the small form once a full pack-and-unpack check has
// given back the same bytes, and dive files in import form (copied from a
// Windows computer) are converted into the small form with key words from
// the maker's conversion service.
//
// A pass runs only when the folder's fingerprint (sizes and count of its
// dive files) differs from the one stored after the last pass. Files are
// replaced through a temporary file renamed into place, and only when
// nothing changed them since they were read, so a reader never sees half a
// file and a description saved meanwhile is never overwritten. Nothing is
// reported to the user; the result shows in the dive files.
//
// No Qt and no network here: the web requests go through a function the
// caller gives, so the pass can be run and tested anywhere.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/folders.h"
#include "data/divefile.h"

// ---- Fingerprint ----------------------------------------------------------------

// (sum of the sizes mod 2^32) x count mod 2^32, read as a signed 32-bit
// value: both the sum and the product wrap around.
std::int32_t FolderFingerprintOf(const std::vector<std::uint64_t>& Sizes);
// The fingerprint over Folder + "*.qxdive" (regular files only). False when
// the folder cannot be listed.
bool FolderFingerprint(const std::string& Folder, std::int32_t& Fingerprint);

// ---- Import conversion --------------------------------------------------------------

// Where the conversion service and the connectivity probe are, and the
// words the request and the key words are mixed with. The service's own key
// derivation belongs to its maker: real import-form files convert only
// with the maker's words, which are settings (see ReadConversionSettings).
struct TConversionSettings {
  std::string ServiceAddress;  // the conversion script; the query is appended directly (no "?")
  std::string ProbeAddress;    // a home page; empty: no probe (nothing is sent)
  std::uint32_t Addend = 0;
  std::array<std::uint32_t, 2> RequestMix{};
  std::array<std::uint32_t, 4> KeyMix{};
  long ProbeTimeoutMs = 5000;
  long ServiceTimeoutMs = 10000;
};

// Built-in address of the conversion service (unused: see below).
extern const char* const ConvertServiceDefault;
// Settings values (key QVRegistryKey): "ConvertServiceURL",
// "ConvertProbeURL" (strings), "ConvertAddend", "ConvertRequestMix1",
// "ConvertRequestMix2", "ConvertKeyMix1" .. "ConvertKeyMix4" (integers,
// their 32 bits; 0 when absent). No address is built in: without
// "ConvertServiceURL" ServiceAddress is empty and nothing is probed or
// sent; without "ConvertProbeURL" the probe asks the home page of the
// service's own host (ConversionProbeOf), never a site nobody named.
TConversionSettings ReadConversionSettings();
// The home page ("scheme://host[:port]/") of the service address; empty
// when the address has no "scheme://host".
std::string ConversionProbeOf(const std::string& ServiceAddress);

// The service's reply is key material that rewrites the only copy of a
// dive, so it is asked only over https, where the client checks the
// server's certificate: an https address by the rule divetool uses too
// (IsHttpsAddress).
bool IsConversionAddress(const std::string& Address);
// The probe carries nothing and its reply tells only whether the network
// is there, so it may be plain http too (IsWebAddress).
bool IsProbeAddress(const std::string& Address);
// Why nothing may be sent with these settings: the settings value whose
// address is not usable (the service's not https, the probe's neither http
// nor https), and how to set it; empty when both are usable (or one is not
// named at all, which sends nothing either). The probe is named only when
// the service's address is https (the probe that falls back to the
// service's own host has the service's scheme).
std::string ConversionAddressRefusal(const TConversionSettings& S);

// One web reply as the pass needs it: the status (-1 when no answer came)
// and the body (the caller caps it).
struct TWebReply {
  int Status = -1;
  std::string Body;
};
using TWebGet = std::function<TWebReply(const std::string& Url, long TimeoutMs)>;

// Replies larger than this are not read (the service answers four numbers).
constexpr std::size_t ConversionReplyCap = 64 * 1024;

// The 32-bit length word of an enciphered body of L bytes.
std::uint32_t ConversionLengthWord(std::uint32_t L);
// The request code for a body of L bytes and the nonce.
std::uint32_t ConversionRequestCode(std::uint32_t L, std::uint32_t Nonce, const TConversionSettings& S);
// "v=<code>&m=<nonce>&t=b" with both as unsigned decimals.
std::string ConversionQuery(std::uint32_t Code, std::uint32_t Nonce);
// Lines 1 to 4 of a reply body (split at line feeds; a CR before the line
// feed is dropped), each as an integer keeping its low 32 bits, 0 when a
// line is not an integer or missing.
std::array<std::uint32_t, 4> ConversionKeyWords(const std::string& Body);

// Converts an import-form dive file held in Stream into its small form in
// place. False, Stream unchanged, when it does not end with the import tag,
// the service's address is not https (nothing is sent), the service gave
// no key words (no answer, a status other than 200, the
// fourth word 0), or the converted form does not unpack without a data
// error to at least LargeFormMinSize bytes (a wrong or forged reply never
// replaces the only copy of a dive). Nonce: the request's nonce; when not
// given one is drawn from a clock-seeded generator.
bool ConvertImportStream(TMemoryStream& Stream, const TConversionSettings& S, const TWebGet& Web,
                         std::optional<std::uint32_t> Nonce = std::nullopt);

// ---- The pass -------------------------------------------------------------------------

struct TPackingPassResult {
  bool Ran = false;            // the fingerprint differed and the files were walked
  bool Terminated = false;     // stopped by the caller before the end
  int Packed = 0;              // large forms replaced by their small form
  int Converted = 0;           // import forms converted
  int Left = 0;                // files left as they were (check failed, changed meanwhile, errors)
  int ImportFormsLeft = 0;     // import forms still in the folder after the pass
  bool WriteFailed = false;    // a rewrite could not be written or put in place (the file is as it was)
  // Rewrites in place whose folder could not be flushed after them: a power
  // cut may give such a file its earlier form back (the same dive). Nothing
  // tells the diver; the pass gives no fingerprint, so it runs again.
  TNotDurable NotDurable;
  std::string Refused;         // why nothing was sent for the import forms (ConversionAddressRefusal)
  std::optional<std::int32_t> NewFingerprint;  // to be stored ("Divefiles"); none when it must not be
};

struct TPackingPassHooks {
  std::function<bool()> Terminated;  // asked before each file and between directory entries
  TWebGet Web;                       // the conversion requests (https only)
  TWebGet Probe;                     // the connectivity probe (http or https); empty: Web
  TConversionSettings Conversion;
  // Packs a copy of a large form (LargeToSmall when not given; tests give
  // a packer that spoils the result to see the check at work).
  std::function<bool(TMemoryStream&)> Pack;
};

// One pass over Folder: compares the current fingerprint with Stored, and
// when they differ packs and converts as described above. The rewrites are
// written and committed on a second thread while the next files are
// packed; the pass returns once every rewrite is in place or left. The
// fingerprint to store is given back only when the pass ran to its end, no
// import-form file is left and every rewrite could be written and its
// folder flushed (so what is left is tried again at the next start).
TPackingPassResult RunPackingPass(const std::string& Folder, std::int32_t Stored, const TPackingPassHooks& Hooks);

// The stored fingerprint: settings value "Divefiles" (0 when absent; the key
// is not created).
std::int32_t ReadStoredFingerprint();
// Stores it, only when the settings key exists.
void StoreFingerprint(std::int32_t Fingerprint);
