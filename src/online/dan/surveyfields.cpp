/*
 * Turns the survey form's answers into the coded "ZDD" and "ZSR" field texts of a dive and stores
 * them with state ssSurveyDone and today's date. It also turns the remembered default choices into
 * the "defaults" text and back. Radio choices go out 1-based and free text is cleaned of
 * separators before it joins its field.
 */
#include "online/dan/surveyfields.h"

#include "online/dan/pdedata.h"

namespace {

// Choices are stored 0-based and sent 1-based, so index 2 gives "3" and none (-1) gives "0".
std::string Position(int chosen) { return std::to_string(chosen + 1); }

std::string FreeText(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '|' && c != '\r' && c != '\n') out += c;
  return out;
}

std::string Trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string DigitsOnly(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  // Memo lines are joined with "^" after cleaning, so {"a|b", "c"} gives "ab^c".
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "^" : "") + FreeText(lines[i]);
  return out;
}

std::string Join(const std::vector<std::string>& fields) {
  std::string out;
  // Every field, the last one included, ends with "|", so eleven fields give eleven bars.
  for (const auto& f : fields) out += f + "|";
  return out;
}

}  // namespace

std::string SurveyZDD(const TSurveyAnswers& a) {
  const auto& c = a.Chosen;
  // The field after the circuit choice is "2" for a circuit index of 2 or more, and "1" otherwise,
  // including no choice.
  return Join({Position(c[sgPurpose]), Position(c[sgProgram]), Position(c[sgEnviro]), Position(c[sgPlatform]), "F07",
               "F08", Position(c[sgDress]), Position(c[sgCircuit]), c[sgCircuit] >= 2 ? "2" : "1", "F12", "F13"});
}

std::string SurveyZSR(const TSurveyAnswers& a) {
  const auto& c = a.Chosen;
  return Join({Position(c[sgRest]), "", Position(c[sgExercise]), Lines(a.Medications), DigitsOnly(a.Visibility),
               DigitsOnly(a.Current), Position(c[sgComfort]), Position(c[sgWorkload]), Position(c[sgProbPersonal]),
               Position(c[sgProblemEquip]), Position(c[sgSymptoms]), Position(c[sgFlightMode]), Lines(a.Treatment),
               DigitsOnly(a.TimeFromDive), "", DigitsOnly(a.HoursAtAltitude), DigitsOnly(a.CabinAltitude),
               Position(c[sgDCSTreatment]), FreeText(Trimmed(a.Facility)), DigitsOnly(a.Treatments)});
}

std::string SurveyDefaultsText(const std::array<int, SurveyGroupCount>& Chosen) {
  std::string out;
  for (int v : Chosen) out += std::to_string(v) + ",";
  return out;
}

// Entries are read up to each comma. "3,1,x," sets two groups and stops at "x"; "3,1," also sets
// two, because the text is empty after the last erase. An empty entry makes stoi throw and ends
// the parse. The check on used rejects entries with trailing characters such as "3a".
int ParseSurveyDefaults(const std::string& Text, std::array<int, SurveyGroupCount>& Chosen) {
  std::string d = Text;
  int set = 0;
  for (int g = 0; g < SurveyGroupCount && !d.empty(); ++g) {
    const auto comma = d.find(',');
    const std::string entry = d.substr(0, comma);
    std::size_t used = 0;
    int v = 0;
    try {
      v = std::stoi(entry, &used);
    } catch (...) {
      break;
    }
    if (used != entry.size()) break;
    Chosen[static_cast<std::size_t>(g)] = v;
    ++set;
    if (comma == std::string::npos) break;
    d.erase(0, comma + 1);
  }
  return set;
}

bool SaveSurveyDefaults(const std::string& Folder, const std::array<int, SurveyGroupCount>& Chosen,
                        std::int32_t Elevation, bool Feet) {
  return PDEWriteValues(Folder, PDEDetailsSection,
                        {{"defaults", SurveyDefaultsText(Chosen)},
                         {"elevation", std::to_string(Elevation)},
                         {"elevation_dimension", Feet ? "1" : "0"}});
}

bool SaveSurveyAnswers(const std::string& Folder, const std::string& Key, const std::string& ZDD,
                       const std::string& ZSR) {
  // An empty key writes nothing, so no section without a name is created.
  if (Key.empty()) return false;
  return PDEWriteValues(Folder, Key,
                        {{"ZDD", ZDD},
                         {"ZSR", ZSR},
                         {"state", std::to_string(static_cast<int>(ssSurveyDone))},
                         {"date", std::to_string(TodayDayNumber())}});
}
