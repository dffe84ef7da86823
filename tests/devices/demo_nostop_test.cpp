// The no-stop time of every demo dive the device peers make (x1sim and
// dr5vol take up to 500 dives), as the program loads it: it never falls
// while the diver rises, and shallower than 9 m (the safety stop, the last
// ascent, the surface) it shows the cap of 99 minutes a dive computer
// shows at most.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "data/loader.h"
#include "devices/demo_dive_loader.h"
#include "peers/dr5vol.h"
#include "peers/x1sim.h"

namespace {

constexpr int kMostDives = 500;  // the most --dives the peer programs take
constexpr std::int32_t kCap = 99;

// The first sample that breaks the rule, described; empty when none does.
std::string NoStopFault(const x1sim::SimDive& d) {
  TSWDive dive;
  TDiveData header;
  float depthPerAtm = 0;
  if (!demodives::LoadSimDive(d, dive, header, depthPerAtm)) return "the dive does not load";
  if (dive.Samples.size() < 20) return "too few samples";
  const std::vector<TDiveSeg> s(dive.Samples.begin() + 1, dive.Samples.end() - 1);  // without the markers
  auto at = [&](std::size_t k) {
    std::ostringstream o;
    o << "sample " << k << " at " << s[k].Depth << " m (before: " << s[k - 1].Depth << " m, "
      << s[k - 1].NDL << " min): no-stop time " << s[k].NDL << " min";
    return o.str();
  };
  std::size_t deepest = 0, rises = 0;
  for (std::size_t k = 0; k < s.size(); ++k)
    if (s[k].Depth > s[deepest].Depth) deepest = k;
  for (std::size_t k = 1; k < s.size(); ++k) {
    if (s[k].Depth < s[k - 1].Depth) {
      ++rises;
      if (s[k].NDL < s[k - 1].NDL) return at(k) + ", less on the way up";
    }
    if (s[k].Depth < 9.0f && s[k].NDL != kCap) return at(k) + ", not the cap shallower than 9 m";
  }
  // The way up was seen: the ascent, a stop of three minutes at 3 to 6 m
  // and the surface, all after the deepest point.
  std::size_t stop = 0;
  for (std::size_t k = deepest; k < s.size(); ++k)
    if (s[k].Depth >= 3.0f && s[k].Depth <= 6.0f) ++stop;
  if (rises < 10 || stop < 18 || s.back().Depth > 0.5f) return "no ascent, stop and surface in the dive";
  if (s.back().NDL != kCap) return "at the surface: " + std::to_string(s.back().NDL) + " min";
  return {};
}

TEST(DemoNoStopTime, X1DivesNeverLoseNoStopTimeOnTheWayUp) {
  const x1sim::X1SimFlash flash = x1sim::DemoDevice(kMostDives);
  ASSERT_EQ(flash.DiveCount(), kMostDives);
  for (int i = 0; i < flash.DiveCount(); ++i)
    EXPECT_EQ(NoStopFault(flash.Dive(i)), "") << "X1 demo dive " << i + 1;
}

TEST(DemoNoStopTime, DR5DivesNeverLoseNoStopTimeOnTheWayUp) {
  const dr5vol::DR5Image img = dr5vol::DemoImage(kMostDives);
  ASSERT_EQ(img.DiveCount(), kMostDives);
  for (int i = 0; i < img.DiveCount(); ++i)
    EXPECT_EQ(NoStopFault(img.Dive(i)), "") << "DR5 demo dive " << i + 1;
}

}  // namespace
