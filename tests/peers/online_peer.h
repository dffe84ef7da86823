#pragma once
// Test side of the scripted loopback server (online_server.py): routes with
// scripted replies, the recorded requests, and the online dive database
// stand-in that unpacks and unscrambles uploaded archives.
#include <QJsonArray>
#include <QJsonObject>
#include <string>
#include <vector>

#include "peers/cloudlog_peer.h"

class TOnlinePeer : public TCloudLogPeer {
 public:
  // Plain http, or https with the test CA's server certificate.
  bool StartHttp(std::string* err = nullptr);
  bool StartHttps(std::string* err = nullptr);

  // One JSON command; the reply line.
  std::string Json(const QJsonObject& command);
  // Replies for one path (and method, when given), used in turn (the last
  // repeats).
  bool Route(const std::string& path, const QJsonArray& replies, const std::string& method = "");
  bool Reset();
  bool Tables(const std::vector<int>& key, const std::vector<std::pair<int, int>>& swaps);
  QJsonArray Requests();
  QJsonArray Uploads();

  // Reply builders.
  static QJsonObject Reply(int status, const std::string& body,
                           const std::vector<std::pair<std::string, std::string>>& headers = {},
                           const std::vector<std::string>& rawHeaderLines = {});
  static QJsonObject Redirect(int status, const std::string& location);
  static QJsonObject Mode(const std::string& mode);
  static QJsonObject Database(const std::string& answer, const std::string& text = "");
};

// The value of a recorded request's header (case-insensitive name), "" when absent.
std::string RequestHeader(const QJsonObject& request, const std::string& name);
