#include "online/ui/weblink.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

namespace {
TWebOpener* g_opener = nullptr;
}

void SetWebOpener(TWebOpener* Opener) { g_opener = Opener; }

bool IsWebAddress(const std::string& Url) {
  const QUrl u(QString::fromStdString(Url), QUrl::StrictMode);
  if (!u.isValid() || u.host().isEmpty()) return false;
  const QString scheme = u.scheme().toLower();
  return scheme == "http" || scheme == "https";
}

bool OpenWebAddress(const std::string& Url) {
  if (!IsWebAddress(Url)) return false;
  if (g_opener) return g_opener->OpenUrl(Url);
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(Url), QUrl::StrictMode));
}

TWebLinkLabel::TWebLinkLabel(const QString& Text, QWidget* Parent) : QLabel(Text, Parent) {
  setStyleSheet("color: #0000FF; text-decoration: underline;");
  QFont f("Arial");
  f.setPointSize(font().pointSize());
  setFont(f);
  setCursor(Qt::PointingHandCursor);
}

void TWebLinkLabel::MarkVisited() {
  setStyleSheet("color: #800080; text-decoration: underline;");
  repaint();
}

void TWebLinkLabel::mouseReleaseEvent(QMouseEvent* e) {
  QLabel::mouseReleaseEvent(e);
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick) OnClick();
}
