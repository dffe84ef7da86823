// "divetool settings" and divetool's usage text, run as a separate process
// with HOME pointed at a temporary folder; what it stored is read back
// through the settings store.
#include "tools/divetool_settings_testrun.h"

namespace {

using TRun = TDivetoolRun;
// Drives "divetool settings" end to end through the fixture's Divetool, which starts the program
// with HOME at a temporary folder. It checks the exit codes (0 done, 1 refused, 2 wrong command
// line) and what Store() then reads from that folder's settings file. Each test gets a new
// fixture, so each starts with nothing stored.
class DivetoolSettings : public TDivetoolSettingsSuite {};

TEST_F(DivetoolSettings, NoOrWrongArgumentsListEveryCommand) {
  // The last list reaches DivetoolSettings as set and X1SerialPort only. Two arguments match
  // neither the three-argument set nor the two-argument unset, so it returns 2 like the other
  // wrong forms.
  for (const QStringList& args : {QStringList{}, QStringList{"frobnicate"}, QStringList{"pack", "only-one"},
                                  QStringList{"settings", "set", "X1SerialPort"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const TRun r = Divetool(args);
    EXPECT_EQ(r.Code, 2);
    for (const char* form : {"divetool unpack IN OUT", "divetool pack IN OUT", "divetool load FILE",
                             "divetool settings set NAME VALUE", "divetool settings unset NAME",
                             "X1SerialPort", "DR5Descrambler", "DR5RecordCheck", "TDCLog_SubmitPage"})
      EXPECT_NE(r.Err.find(form), std::string::npos) << form;
  }
}

TEST_F(DivetoolSettings, StoresEachValueAsItsKind) {
  ASSERT_EQ(Divetool({"settings", "set", "X1SerialPort", "/dev/ttyUSB1"}).Code, 0);
  ASSERT_EQ(Divetool({"settings", "set", "DR5Descrambler", "plain"}).Code, 0);
  // 23063 passes ParseCheck (at most five digits, no more than 65535), so it is written as an
  // integer, as the rdInteger check below confirms.
  ASSERT_EQ(Divetool({"settings", "set", "DR5RecordCheck", "23063"}).Code, 0);
  ASSERT_EQ(Divetool({"settings", "set", "TDCLog_SubmitPage", "https://127.0.0.1:8443/log"}).Code, 0);
  TRegistry& reg = Store();
  EXPECT_EQ(reg.ReadString("X1SerialPort"), "/dev/ttyUSB1");
  EXPECT_EQ(reg.ReadString("DR5Descrambler"), "plain");
  EXPECT_EQ(reg.GetDataType("DR5RecordCheck"), rdInteger);
  EXPECT_EQ(reg.ReadInteger("DR5RecordCheck"), 23063);
  EXPECT_EQ(reg.ReadString("TDCLog_SubmitPage"), "https://127.0.0.1:8443/log");
  const TRun shown = Divetool({"settings"});
  EXPECT_EQ(shown.Code, 0);
  EXPECT_NE(shown.Out.find("X1SerialPort = /dev/ttyUSB1\n"), std::string::npos);
  EXPECT_NE(shown.Out.find("DR5RecordCheck = 23063\n"), std::string::npos);

  // Unset deletes only the named value; the scheme stored above stays.
  ASSERT_EQ(Divetool({"settings", "unset", "X1SerialPort"}).Code, 0);
  EXPECT_FALSE(Store().ValueExists("X1SerialPort"));
  EXPECT_TRUE(Store().ValueExists("DR5Descrambler"));
}

TEST_F(DivetoolSettings, RefusesWhatTheProgramCouldNotUse) {
  ASSERT_EQ(Divetool({"settings", "set", "DR5RecordCheck", "100"}).Code, 0);
  struct Case {
    const char* Name;
    const char* Value;
  };
  // Each case breaks a different rule. 70000 has five digits but exceeds 65535, -1 and 12ab are
  // not all digits, ttyUSB0 lacks the leading slash, http is not https, the empty text is no known
  // scheme, and NoSuchValue is not in the table.
  const Case cases[] = {{"DR5RecordCheck", "70000"},      {"DR5RecordCheck", "-1"},
                        {"DR5RecordCheck", "12ab"},       {"X1SerialPort", "ttyUSB0"},
                        {"TDCLog_SubmitPage", "http://cloudlog.example/x"},
                        {"DR5Descrambler", ""},           {"NoSuchValue", "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " " + c.Value);
    const TRun r = Divetool({"settings", "set", c.Name, c.Value});
    EXPECT_EQ(r.Code, 1);
    EXPECT_FALSE(r.Err.empty());
  }
  TRegistry& reg = Store();
  // The 100 stored first outlives every refusal.
  EXPECT_EQ(reg.ReadInteger("DR5RecordCheck"), 100);
  EXPECT_FALSE(reg.ValueExists("X1SerialPort"));
  EXPECT_FALSE(reg.ValueExists("NoSuchValue"));
}

}  // namespace
