#pragma once
// The dive window's side of the bookmarks, without a window: which stored
// bookmarks belong to a dive, the time a bookmark placed on the graph
// takes, and the texts of the Add bookmark dialog and the delete submenu.
#include <cstdint>
#include <string>
#include <vector>

#include "data/bookmarks.h"

// The bookmarks of All whose dive name occurs in DiveFileName (names are
// cut to 32 characters in the store), sorted by time; equal times keep
// their order. Records without a dive name belong to no dive.
std::vector<TBookMark> DiveBookmarks(const std::vector<TBookMark>& All, const std::string& DiveFileName);

// The time in seconds of a bookmark placed at x (scroll-box pixels) with
// the graph scrolled by ScrollX: (ScrollX + x - 25) / (GraphWidth - 60 -
// RightSpace) x DiveMinutes x 60, rounded to the nearest second (a half
// to even), then cut towards 0 to a multiple of 5. 0 when the graph has no
// width left for the dive.
std::int32_t BookmarkTimeAt(int ScrollX, int x, int GraphWidth, int RightSpace, std::int32_t DiveMinutes);

// Seconds per click of the dialog's minute arrows: one sample interval,
// at least 1.
std::int32_t BookmarkStepSeconds(std::int32_t SamplesPerMin);

// " mm:ss" of a time in seconds, as the dialog shows it.
std::string BookmarkTimeText(std::int32_t Seconds);
// "mm:ss  Text", the delete submenu's caption of a bookmark.
std::string BookmarkMenuCaption(const TBookMark& Bookmark);
