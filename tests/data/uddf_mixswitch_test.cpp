// The UDDF document switches the mix whenever the diver's mix changes: of
// its oxygen, or of its helium alone (air to a trimix of the same oxygen, a
// closed-circuit bail-out to a mix of the diluent's oxygen), each time to
// the id of the mix now breathed. A dive without such a change keeps its
// document byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/export/uddf.h"
#include "data/exports_dives.h"

using namespace exporttest;

namespace {

const std::string kPath = "/data/00732215_042_04-Mar-2021.qxdive";

std::string OneDive(const TLoadedDive& d) {
  MemoryDives m;
  m.Dives[kPath] = d;
  std::vector<std::string> files = {kPath};
  return Make_UDDF("Quorvanta Rodiriv manager", "3.13.0", "diver", files, m.Loader(), kNow);
}

// The mixes switched to, in order (the opening waypoint's first).
std::vector<std::string> Switches(const std::string& Doc) {
  std::vector<std::string> ids;
  const std::string tag = "<switchmix ref=\"";
  for (auto p = Doc.find(tag); p != std::string::npos; p = Doc.find(tag, p + 1))
    ids.push_back(Doc.substr(p + tag.size(), Doc.find('"', p + tag.size()) - p - tag.size()));
  return ids;
}

// The switch in the waypoint at Seconds.
std::string SwitchAt(int Seconds, const std::string& Id) {
  return "\t\t\t\t\t\t<divetime>" + std::to_string(Seconds) + ".0</divetime>\n\t\t\t\t\t\t<switchmix ref=\"" + Id +
         "\"/>\n";
}

TDiveSeg Closed(TDiveSeg S) {
  S.Circuit = ctClosed;
  S.PO2 = 1.3f;
  S.SetPoint = 1.3f;
  return S;
}

TEST(UddfMixSwitch, EachChangeOfTheMixIsWrittenWithItsId) {
  struct Case {
    const char* Name;
    TLoadedDive Dive;
    std::vector<std::string> Switches;  // the opening waypoint's first
    std::vector<std::string> Present;   // each must appear
  };
  const Case cases[] = {
      {"air to trimix 21/35",
       MakeDive({Seg(5, 0.21f, 0, 200), Seg(20, 0.21f, 0.35f, 200), Seg(30, 0.21f, 0.35f, 200)}),
       {"id_air", "id_tmix21/35"},
       {SwitchAt(20, "id_tmix21/35"), "<mix id=\"id_tmix21/35\">"}},
      {"closed-circuit bail-out from a 21/35 diluent to air",
       MakeDive({Closed(Seg(40, 0.21f, 0.35f, 200)), Closed(Seg(40, 0.21f, 0.35f, 200)), Seg(35, 0.21f, 0, 200),
                 Seg(20, 0.21f, 0, 200)}),
       {"id_tmix21/35", "id_air"},
       {SwitchAt(30, "id_air"), "<mix id=\"id_air\">"}},
      {"closed-circuit bail-out to a mix of the diluent's oxygen and less helium",
       MakeDive({Closed(Seg(60, 0.10f, 0.70f, 200)), Seg(60, 0.10f, 0.50f, 200), Seg(50, 0.10f, 0.50f, 200)}),
       {"id_tmix10/70", "id_tmix10/50"},
       {SwitchAt(20, "id_tmix10/50"), "<mix id=\"id_tmix10/50\">"}},
      {"air, trimix 21/35 and back to air",
       MakeDive({Seg(5, 0.21f, 0, 200), Seg(20, 0.21f, 0.35f, 200), Seg(10, 0.21f, 0, 200)}),
       {"id_air", "id_tmix21/35", "id_air"},
       {SwitchAt(20, "id_tmix21/35"), SwitchAt(30, "id_air")}},
      {"helium and oxygen changed together, as before",
       MakeDive({Seg(5, 0.21f, 0, 200), Seg(40, 0.18f, 0.45f, 200), Seg(20, 0.5f, 0, 200)}),
       {"id_air", "id_tmix18/45", "id_ntrx50"},
       {SwitchAt(20, "id_tmix18/45"), SwitchAt(30, "id_ntrx50")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string doc = OneDive(c.Dive);
    EXPECT_EQ(Switches(doc), c.Switches) << doc;
    for (const std::string& p : c.Present) EXPECT_NE(doc.find(p), std::string::npos) << p << "\n" << doc;
  }
}

TEST(UddfMixSwitch, HeliumThatStaysTheSameMixWritesNoSwitch) {
  // Fractions that move by a trace but name the same mix: the document is
  // byte for byte the one of the steady mix.
  const TLoadedDive steady =
      MakeDive({Seg(30, 0.21f, 0.35f, 200), Seg(30, 0.21f, 0.35f, 200), Seg(20, 0.21f, 0.35f, 200)});
  TLoadedDive traced = steady;
  traced.Dive.Samples[2].FHe = 0.3501f;
  traced.Dive.Samples[3].FHe = 0.3499f;
  EXPECT_EQ(OneDive(traced), OneDive(steady));
  EXPECT_EQ(Switches(OneDive(steady)), (std::vector<std::string>{"id_tmix21/35"}));
}

TEST(UddfMixSwitch, ADiveWithoutAHeliumChangeKeepsItsDocument) {
  const std::string expected = ReadText(QV_EXPORT_FIXTURES "/small_dive.uddf");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(OneDive(GoldenDive()), expected);
}

}  // namespace
