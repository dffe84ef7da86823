/*
 * Opens web addresses and builds the link labels and page header of the online windows.
 * OpenWebAddress first checks the address with IsWebAddress, then hands it to the opener installed
 * by SetWebOpener or, when none is installed, to QDesktopServices. As a result, the test opener
 * and the desktop both receive only http or https addresses with a host. AddProjectHeader builds
 * the header widgets into a layout and wires its link to OpenProjectHomePage. That function marks
 * the link visited, opens the address PDEHomePage derives from the folder, and explains any
 * failure in a message box.
 */
#include "online/ui/weblink.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QUrl>

#include "core/msgdlg.h"
#include "online/dan/pdedata.h"

namespace {
// Only stored and read in this file, never deleted here; when null, the desktop's browser is used.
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

TLinkLabel* NewWebLinkLabel(const QString& Text, QWidget* Parent) {
  auto* l = new TLinkLabel(Text, Parent);
  l->setStyleSheet("color: #0000FF; text-decoration: underline;");
  // Only the family changes: the point size is copied from the label's current font, so the link
  // keeps the size of the text around it.
  QFont f("Arial");
  f.setPointSize(l->font().pointSize());
  l->setFont(f);
  l->setCursor(Qt::PointingHandCursor);
  return l;
}

void MarkLinkVisited(TLinkLabel* Link) {
  Link->setStyleSheet("color: #800080; text-decoration: underline;");
  Link->repaint();
}

TProjectHeader AddProjectHeader(QWidget* Parent, QBoxLayout* Layout, const char* Note, bool NoteBold,
                                int TitlePixelSize, bool Centred, const std::string& Folder) {
  TProjectHeader h;
  auto* top = new QHBoxLayout();
  h.Image = new QLabel(Parent);
  top->addWidget(h.Image);
  auto* texts = new QVBoxLayout();
  h.Title = new QLabel("Project Dive Exploration (PDE)", Parent);
  QFont f = h.Title->font();
  f.setBold(true);
  // Zero or a negative size keeps the inherited size.
  if (TitlePixelSize > 0) f.setPixelSize(TitlePixelSize);
  h.Title->setFont(f);
  texts->addWidget(h.Title);
  if (Note) {
    h.Note = new QLabel(QString::fromUtf8(Note), Parent);
    h.Note->setWordWrap(true);
    QFont nf = h.Note->font();
    nf.setBold(NoteBold);
    h.Note->setFont(nf);
    texts->addWidget(h.Note);
  }
  h.Link = NewWebLinkLabel("DAN project website", Parent);
  // Folder is captured by value, so the link works after the caller's string is gone.
  h.Link->OnClick = [Folder](TLinkLabel* link) { OpenProjectHomePage(link, Folder); };
  texts->addWidget(h.Link);
  // Only the title and the link are centred; the note keeps its default alignment.
  if (Centred) {
    h.Title->setAlignment(Qt::AlignCenter);
    h.Link->setAlignment(Qt::AlignCenter);
  }
  top->addLayout(texts, 1);
  Layout->addLayout(top);
  return h;
}

void OpenProjectHomePage(TLinkLabel* Link, const std::string& Folder) {
  // Marked before opening, so a link that fails to open turns purple too.
  MarkLinkVisited(Link);
  const std::string url = PDEHomePage(Folder);
  if (OpenWebAddress(url)) return;
  // A link that cannot open says why: an address that is no web address, or
  // a desktop without a browser.
  const QWidget* w = Link->window();
  // The box opens 10 pixels right of and 100 pixels below the top-left corner of the link's
  // window.
  MessageDlgPosEx(IsWebAddress(url)
                      ? "Cannot open|No program to open \"" + url +
                            "\" was found on this computer.\n\nInstall a web browser, or visit the address "
                            "from another computer."
                      : "Cannot open|The project's web address \"" + url + "\" is not a web address.",
                  mtInformation, MsgBtns({mbOK}), 0, w->x() + 10, w->y() + 100);
}
