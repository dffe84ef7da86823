#pragma once
// The UDDF writer: a list of dive files as one UDDF 3.0.0 document (an XML
// vocabulary for dive logs) in single-byte text declared ISO-8859-1, one TAB
// per level and LF line ends. Depths are written in metres, temperatures in
// kelvin, times in seconds and oxygen pressures in pascal.
//
// Text from outside (generator, version, owner, notes, dive ids) is written
// as Latin-1; a character outside Latin-1 (descriptions and notes are read
// as UTF-8 when they are valid UTF-8, else as Latin-1) becomes a numeric
// character reference, and control characters are dropped. Numbers always
// use "." and never touch the process locale.
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/folders.h"
#include "data/divedata.h"
#include "data/export/loadeddive.h"

inline constexpr const char* UDDFOwnerId = "diver";
inline constexpr const char* UDDFManufacturer = "Quorvanta";

// Builds the document for Files (full paths of dive files, in order) in
// memory; an export writes it with WriteUDDFFile below. Every
// entry whose dive cannot be loaded is removed from Files, so on return
// Files lists exactly the dives in the document. When no dive loads, the
// result is empty (no document at all). Load defaults to LoadDiveForExport;
// Now (local time, for the generator block) to the clock.
std::string Make_UDDF(const std::string& GeneratorName, const std::string& Version,
                      const std::string& OwnerId, std::vector<std::string>& Files,
                      const TDiveLoadFn& Load = {}, std::optional<TDateTime> Now = std::nullopt);

// Writes the document for Files straight to a file in Folder (the folder
// of the path PathOf gives), with the bytes Make_UDDF returns, without
// holding it in memory: each dive is loaded once and the document goes to a
// temporary file in Folder as it is made (a second thread writes it while
// the next dives are read), flushed to disk and renamed into place; a
// failure leaves no temporary file and whatever was at the path untouched.
// PathOf is asked for the document's path once the dives are loaded, with
// Files then listing exactly them (the name may depend on them); it is not
// asked when no dive loads, and then no file is written. Files is trimmed
// as by Make_UDDF.
struct TUDDFFile {
  std::string Path;   // the document written ("" when none)
  std::string Error;  // why it could not be written ("" when it was or no dive loaded)
  // Without a Group: the document is in place, but its folder could not be
  // flushed after it (it may not survive a power cut).
  TNotDurable NotDurable;
};
using TUDDFPathFn = std::function<std::string(const std::vector<std::string>& Loaded)>;
// With a Group, the finished temporary file is handed to it (not flushed,
// not renamed): the caller's commit puts it in place with its other files.
// The temporary files are export temporaries (see exporttemp.h).
TUDDFFile WriteUDDFFile(const std::string& Folder, const TUDDFPathFn& PathOf, const std::string& GeneratorName,
                        const std::string& Version, const std::string& OwnerId, std::vector<std::string>& Files,
                        const TDiveLoadFn& Load = {}, std::optional<TDateTime> Now = std::nullopt,
                        TGroupCommit* Group = nullptr);

// The id and name of a mix of oxygen fraction O2 and helium fraction He
// ("id_air"/"Air", "id_ntrx32"/"Nitrox 32", "id_tmix21/35"/"Trimix 21/35",
// "id_oxy"/"Oxygen").
struct TUDDFMixName {
  std::string Id;
  std::string Name;
};
TUDDFMixName UDDFMixIdName(double O2, double He);

// The breathing mixes of a dive in order of first use: sample 1's, then each
// new gas (oxygen, or else nitrogen, more than 0.009 away from the previous
// sample) that no listed mix matches within 0.009 in both fractions.
std::vector<TGasMix> UDDFCollectMixes(const TSWDive& Dive);

// Text as Latin-1 for the document: UTF-8 input (when valid, else read as
// Latin-1), the five XML specials escaped, characters above U+00FF as
// "&#N;", control characters other than TAB dropped.
std::string UDDFText(const std::string& Text);

// The local time of the clock reading Clock (seconds since 1970) as a
// date-time; by default the clock's reading now.
TDateTime LocalNow(std::time_t Clock = std::time(nullptr));
