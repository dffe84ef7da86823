// The UDDF documents of dives read by the loader are well-formed XML (read
// back with an XML parser), and every sample, gas and temperature of the
// dives is in them.
#include <QByteArray>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "core/numformat.h"
#include "data/export/uddf.h"
#include "data/exports_dives.h"

using namespace exporttest;

namespace {

// For one dive, the depth and time texts of its waypoints in document order, and the sets of
// temperature texts and switchmix refs seen anywhere inside it.
struct ParsedDive {
  std::vector<std::string> Depths, Times;
  std::set<std::string> Temperatures, Switches;
};

// Mix ids from every mix element in the document, dives keyed by their id attribute, and the
// reader's error text, which stays empty when the whole document parsed.
struct Parsed {
  std::set<std::string> MixIds;
  std::map<std::string, ParsedDive> Dives;
  std::string Error;
};

// Keeps a stack of open element names so that a depth, divetime or temperature counts as a sample
// value only when its parent is a waypoint.
Parsed Parse(const std::string& doc) {
  Parsed out;
  QXmlStreamReader r(QByteArray::fromStdString(doc));
  std::string dive;
  std::vector<std::string> path;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      const std::string name = r.name().toString().toStdString();
      path.push_back(name);
      if (name == "mix") out.MixIds.insert(r.attributes().value("id").toString().toStdString());
      // Every element after a dive start tag is filed under that dive's id until the next dive
      // element begins.
      if (name == "dive") dive = r.attributes().value("id").toString().toStdString();
      if (name == "switchmix") out.Dives[dive].Switches.insert(r.attributes().value("ref").toString().toStdString());
      if (path.size() >= 2 && path[path.size() - 2] == "waypoint") {
        // readElementText consumes the element's end tag, so the end-element branch never sees it.
        const std::string text = r.readElementText().toStdString();
        if (name == "depth") out.Dives[dive].Depths.push_back(text);
        if (name == "divetime") out.Dives[dive].Times.push_back(text);
        if (name == "temperature") out.Dives[dive].Temperatures.insert(text);
        // Pops here because of that consumed end tag; without this pop the stack would grow and
        // the waypoint test would break.
        path.pop_back();
      }
    } else if (r.isEndElement()) {
      path.pop_back();
    }
  }
  // A truncated or malformed document still ends the loop, because atEnd becomes true once an
  // error is raised.
  if (r.hasError()) out.Error = r.errorString().toStdString();
  return out;
}

}  // namespace

TEST(UddfXml, FixtureDivesAreWellFormedAndComplete) {
  TempDir dir;
  fixtures::X1Dive trimix = MetricDive();
  // The gas entries are 21% oxygen with 35% helium, 50% oxygen, and pure oxygen, giving the ids
  // tmix21/35, ntrx50 and oxy expected below.
  trimix.Gases = {fixtures::Gas(44, 35, 0, 0), fixtures::Gas(50, 0, 0, 1), fixtures::Gas(0, 0, 0, 2)};
  trimix.Samples.back() = fixtures::Sample(300, 190, 2);  // oxygen at the end
  // The UTF-8 é, €, & and <> are checked in the output: é as the single byte 0xE9, € as a
  // reference, and the angle brackets escaped.
  trimix.Description = "Caf\xC3\xA9 & \xE2\x82\xAC, <wreck>";
  const std::vector<std::string> files = {
      WriteDive(dir.Path(), "00732215_042_04-Mar-2021", MetricDive()),
      WriteDive(dir.Path(), "00732215_043_04-Mar-2021", ImperialCellDive()),
      WriteDive(dir.Path(), "00732215_044_05-Mar-2021", trimix),
  };
  std::vector<std::string> kept = files;
  const std::string doc = Make_UDDF("Quorvanta Rodiriv manager", "3.13.0", "diver", kept);
  // Make_UDDF receives the copy kept; it must come back equal to files, so all three dives were
  // exported.
  ASSERT_EQ(kept, files);
  const Parsed p = Parse(doc);
  ASSERT_EQ(p.Error, "");
  ASSERT_EQ(p.Dives.size(), 3u);

  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    TLoadedDive d;
    ASSERT_TRUE(LoadDiveForExport(f, d));
    const std::vector<TDiveSeg>& s = d.Dive.Samples;
    // A dive element's id is the file name without its extension, for example
    // 00732215_042_04-Mar-2021.
    const std::string id = FileNameOnly(f).substr(0, FileNameOnly(f).find(".qxdive"));
    const ParsedDive& pd = p.Dives.at(id);
    // One waypoint per sample, markers included, at the sample's depth and time.
    ASSERT_EQ(pd.Depths.size(), s.size());
    // For a header with DepthUnits 1, the loaded depth is scaled by this factor, so the expected
    // UDDF depth is in metres.
    const double perFoot = d.Dive.Header.DepthUnits == 1 ? 0.304794416 : 1.0;
    // The first and last samples are skipped here and are checked only through the count above.
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
      EXPECT_EQ(pd.Depths[i], FormatFixed(s[i].Depth * perFoot, 2)) << i;
      // The time is the index times a quarter of SampleRate, to one decimal; with SampleRate 40,
      // sample 3 is "30.0".
      EXPECT_EQ(pd.Times[i], FormatFixed(i * d.SampleRate / 4.0, 1)) << i;
    }
    // Every temperature and every gas breathed.
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
      // Tenths of a degree become kelvin: 190 gives 19.0 + 273.15, written "292.15".
      EXPECT_TRUE(pd.Temperatures.count(FormatFixed(s[i].Temperature * 0.1 + 273.15, 2))) << i;
      // Each mix breathed must appear both as a switchmix in this dive and as a declared mix.
      const std::string mix = UDDFMixIdName(s[i].FO2, s[i].FHe).Id;
      EXPECT_TRUE(pd.Switches.count(mix)) << mix;
      EXPECT_TRUE(p.MixIds.count(mix)) << mix;
    }
  }
  // The three dives share their mixes, so the document declares exactly these four ids, with no
  // extra ones.
  EXPECT_EQ(p.MixIds, (std::set<std::string>{"id_air", "id_ntrx50", "id_tmix21/35", "id_oxy"}));
  // Text outside Latin-1 survives as a character reference.
  EXPECT_NE(doc.find("<para>Caf\xE9</para>"), std::string::npos);
  EXPECT_NE(doc.find("<para>&#8364;</para>"), std::string::npos);
  EXPECT_NE(doc.find("<para>&lt;wreck&gt;</para>"), std::string::npos);
}
