#pragma once
// The answers of the dive survey as the coded texts "ZDD" and "ZSR" of a
// dive's section, the remembered default answers, and the writes the survey
// makes to "PDE_data.ini".
//
// Each field is built in its own position, so free text (medications, a
// facility name) can never land in another field's place; "|" and line
// breaks are taken out of free text.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The radio groups of the survey in the order the form creates them (the
// order of the "defaults" text).
enum TSurveyGroup : int {
  sgRest,
  sgExercise,
  sgPurpose,
  sgProgram,
  sgPlatform,
  sgEnviro,
  sgDress,
  sgWorkload,
  sgCircuit,
  sgComfort,
  sgProbPersonal,
  sgProblemEquip,
  sgSymptoms,
  sgDCSTreatment,
  sgFlightMode,
  SurveyGroupCount
};

struct TSurveyAnswers {
  std::array<int, SurveyGroupCount> Chosen;  // 0-based item index, -1 none
  std::vector<std::string> Medications;      // lines of the medications memo
  std::string Visibility, Current;
  std::vector<std::string> Treatment;        // lines of the treatment memo
  std::string TimeFromDive, HoursAtAltitude, CabinAltitude, Facility, Treatments;
  TSurveyAnswers() { Chosen.fill(-1); }
};

// Eleven fields F03..F13, each followed by "|"; F07, F08, F12 and F13 stay
// as codes for the DL7 builder.
std::string SurveyZDD(const TSurveyAnswers& Answers);
// Twenty fields F03..F22, each followed by "|".
std::string SurveyZSR(const TSurveyAnswers& Answers);

// Each group's index followed by ",".
std::string SurveyDefaultsText(const std::array<int, SurveyGroupCount>& Chosen);
// Sets Chosen from a defaults text, group by group, stopping at the end of
// the text or at an entry that is not a number. Returns the groups set.
int ParseSurveyDefaults(const std::string& Text, std::array<int, SurveyGroupCount>& Chosen);

// [Details] "defaults", "elevation", "elevation_dimension" (one write).
bool SaveSurveyDefaults(const std::string& Folder, const std::array<int, SurveyGroupCount>& Chosen,
                        std::int32_t Elevation, bool Feet);
// The dive's "ZDD" and "ZSR", state ssSurveyDone and today's date (one write).
bool SaveSurveyAnswers(const std::string& Folder, const std::string& Key, const std::string& ZDD,
                       const std::string& ZSR);
