#pragma once
// Web links of the online windows: a label that acts as a link, and the one
// road by which they open an address in the desktop's browser. Only http and
// https addresses are opened; an address read from a data file can never
// start a program or open a local file.
#include <QLabel>

#include "core/ui/controls.h"
#include <functional>
#include <string>

// How an address is opened; tests install their own.
class TWebOpener {
 public:
  virtual ~TWebOpener() = default;
  virtual bool OpenUrl(const std::string& Url) = 0;
};
// nullptr: the desktop's browser.
void SetWebOpener(TWebOpener* Opener);

// True when Url is an http or https address with a host.
bool IsWebAddress(const std::string& Url);
// Opens Url when it is a web address; false otherwise or when it could not
// be handed to the browser.
bool OpenWebAddress(const std::string& Url);

// A link label of the DAN windows: blue, underlined, Arial, hand cursor.
TLinkLabel* NewWebLinkLabel(const QString& Text, QWidget* Parent);
// Purple, as a visited link, repainted at once.
void MarkLinkVisited(TLinkLabel* Link);

class QBoxLayout;

// The top of the DAN windows: the project logo, the bold title, an optional
// note and the link to the project's home page, added to Layout. The link
// marks itself visited and opens the home page stored in Folder's
// participation file.
struct TProjectHeader {
  QLabel* Image = nullptr;
  QLabel* Title = nullptr;
  QLabel* Note = nullptr;  // nullptr without a note
  TLinkLabel* Link = nullptr;
};
TProjectHeader AddProjectHeader(QWidget* Parent, QBoxLayout* Layout, const char* Note, bool NoteBold,
                                int TitlePixelSize, bool Centred, const std::string& Folder);
// Marks the link visited and opens the project's home page.
void OpenProjectHomePage(TLinkLabel* Link, const std::string& Folder);
