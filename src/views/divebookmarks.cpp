/*
 * Selects one dive's bookmarks from the stored list, turns a click on the graph into a bookmark
 * time, and builds the "mm:ss" texts. MinSec formats the time for both the dialog and the delete
 * submenu.
 */
#include "views/divebookmarks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/numformat.h"

std::vector<TBookMark> DiveBookmarks(const std::vector<TBookMark>& All, const std::string& DiveFileName) {
  std::vector<TBookMark> out;
  for (const TBookMark& b : All)
    if (!b.DiveName.empty() && DiveFileName.find(b.DiveName) != std::string::npos) out.push_back(b);
  std::stable_sort(out.begin(), out.end(), [](const TBookMark& a, const TBookMark& b) { return a.Time < b.Time; });
  return out;
}

std::int32_t BookmarkTimeAt(int ScrollX, int x, int GraphWidth, int RightSpace, std::int32_t DiveMinutes) {
  const int span = GraphWidth - 60 - RightSpace;
  if (span <= 0) return 0;
  // With GraphWidth 700 and RightSpace 40, span is 600. Then ScrollX 0, x 325 and DiveMinutes 60
  // give 300/600 x 3600 = 1800 s.
  const double t = static_cast<double>(ScrollX + x - 25) / span * DiveMinutes * 60;
  const std::int64_t s = RoundHalfEven(t);
  // Integer division cuts towards zero, so 1803 gives 1800 and -7 gives -5.
  return static_cast<std::int32_t>(s / 5 * 5);
}

std::int32_t BookmarkStepSeconds(std::int32_t SamplesPerMin) {
  if (SamplesPerMin <= 0) return 1;
  return std::max<std::int32_t>(1, 60 / SamplesPerMin);
}

namespace {

std::string MinSec(std::int32_t Seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2d:%.2d", Seconds / 60, Seconds % 60);
  return buf;
}

}  // namespace

std::string BookmarkTimeText(std::int32_t Seconds) { return " " + MinSec(Seconds); }

std::string BookmarkMenuCaption(const TBookMark& Bookmark) { return MinSec(Bookmark.Time) + "  " + Bookmark.Text; }
