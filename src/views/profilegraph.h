#pragma once
// The profile graph of a dive window: the depth profile against time with
// its ceiling, partial pressures or water temperature, oxygen cells, rates,
// gas changes, bookmarks, bail-out switches and time-to-surface forecasts,
// in 17 layers that the user switches on and off and colours.
//
// PaintProfileGraph draws the whole picture anew from a plain state, onto
// any paint device (the window's paint box, an image in tests and
// benchmarks). The steps run in a fixed order, which is the stacking order
// of the picture: later steps draw over earlier ones.
#include <QFont>
#include <QPaintDevice>
#include <QPainter>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/bookmarks.h"
#include "data/divedata.h"
#include "core/folders.h"
#include "views/drawlayers.h"

struct TProfileGraphState {
  const TSWDive* SWDive = nullptr;  // nullptr: the file did not load
  std::string DiveFileName;
  bool IsDeviceLog = true;
  std::int32_t SampleRate = 40;     // quarter seconds
  float DepthPerAtm = 10;
  float MaxPP = 0;
  const std::vector<std::int32_t>* MixChanges = nullptr;  // [0] = 1
  const std::vector<TBookMark>* Bookmarks = nullptr;
  TDrawLayerDetailsArray DrawLayers = DefaultDrawLayers();
  int ZoomPosition = 0;             // the zoom bar, 0..6
  bool ShowBookmarkMarker = false;  // the bookmark dialog is open
  std::int32_t BookmarkTime = 0;    // its time in seconds
  bool InfoVisible = false;         // the info box shows: draw its mark
  TRect InfoCursorLine;
  TRect InfoCursorRect;
  // Seed of the water surface's ripples (they change on every paint in the
  // window; tests fix it).
  std::uint32_t ScenerySeed = 1;
  // Draws every sample's segment as given and strokes wide pens with joins:
  // the plain rendering that the usual one (long series reduced to what
  // each pixel column shows, cheaper strokes) is checked against.
  bool ReferenceRendering = false;
};

// What the painting hands back to the window.
struct TProfileGraphResult {
  bool SamplesPerMinSet = false;
  std::int32_t SamplesPerMin = 0;
  bool GraphRightSpaceSet = false;
  std::int32_t GraphRightSpace = 0;
};

// The graph's font: the paint box's, 12 pixels high.
QFont ProfileGraphFont();

struct TCanvasRecord;

// Paints the graph of a Width x Height paint box through Painter. Record,
// when given, receives every text and rounded box drawn.
TProfileGraphResult PaintProfileGraph(QPainter& Painter, int Width, int Height,
                                      const TProfileGraphState& State,
                                      const QFont& Font = ProfileGraphFont(),
                                      TCanvasRecord* Record = nullptr);

// The time in seconds chosen in the open bookmark dialog, read while a dive
// window's ShowBookmarkMarker is set (the bookmark dialog sets this source;
// without it the target stands at time 0, which is not drawn).
extern std::function<std::int32_t()> GraphBookmarkTimeSource;
