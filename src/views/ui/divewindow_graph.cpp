// The dive window's profile graph: painting the paint box from the window's
// fields.
#include <QFrame>
#include <QMetaObject>
#include <QPainter>
#include <QRandomGenerator>
#include <QSlider>

#include "views/profilegraph.h"
#include "views/ui/divewindow.h"

void TFDive::PBPaint() {
  // The paint box is sized when the zoom or the scroll box changes, never
  // from inside a paint (resizing there would paint again at once). A zoom
  // step not yet applied is applied right after this paint, which draws
  // nothing meanwhile.
  if (ZoomBar->value() != PB->Tag) {
    QMetaObject::invokeMethod(this, [this] { SizePB(); }, Qt::QueuedConnection);
    return;
  }
  const TProfileGraphState st = GraphState();
  QPainter painter(PB);
  const TProfileGraphResult r = PaintProfileGraph(painter, PB->width(), PB->height(), st, PB->font());
  if (r.SamplesPerMinSet) SamplesPerMin = r.SamplesPerMin;
  if (r.GraphRightSpaceSet) GraphRightSpace = r.GraphRightSpace;
}

TProfileGraphState TFDive::GraphState() const {
  TProfileGraphState st;
  st.SWDive = SWDive;
  st.DiveFileName = DiveFileName;
  st.IsDeviceLog = IsDeviceLog;
  st.SampleRate = SampleRate;
  st.DepthPerAtm = DepthPerAtm;
  st.MaxPP = MaxPP;
  st.MixChanges = &MixChanges;
  st.Bookmarks = &Bookmarks;
  st.DrawLayers = DrawLayers;
  st.ZoomPosition = ZoomBar->value();
  st.ShowBookmarkMarker = ShowBookmarkMarker;
  st.BookmarkTime = (ShowBookmarkMarker && GraphBookmarkTimeSource) ? GraphBookmarkTimeSource() : 0;
  st.InfoVisible = !PanelInfo->isHidden();
  st.InfoCursorLine = InfoCursorLine;
  st.InfoCursorRect = InfoCursorRect;
  st.ScenerySeed = QRandomGenerator::global()->generate();
  return st;
}
