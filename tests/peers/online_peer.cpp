/*
 * Drives the scripted server through one-line JSON commands. StartHttp and StartHttps spawn
 * QV_ONLINE_SERVER, passing the test certificate and key for https. Every other call serialises a
 * compact JSON object, sends it through Command, and checks the reply line for "OK" or parses it
 * as an array. The static builders make the reply objects that Route sends.
 */
#include "peers/online_peer.h"

#include <QJsonDocument>

#ifndef QV_ONLINE_SERVER
#error "QV_ONLINE_SERVER must name online_server.py"
#endif

bool TOnlinePeer::StartHttp(std::string* err) {
  plain_ = true;
  return Spawn({QV_ONLINE_SERVER}, err);
}

bool TOnlinePeer::StartHttps(std::string* err) {
  // With no certificate folder it returns false without spawning the server.
  const auto& c = TestCertificates(err);
  if (c.Dir.empty()) return false;
  plain_ = false;
  return Spawn({QV_ONLINE_SERVER, "--cert", c.ServerCert, "--key", c.ServerKey}, err);
}

std::string TOnlinePeer::Json(const QJsonObject& command) {
  return Command(QJsonDocument(command).toJson(QJsonDocument::Compact).toStdString());
}

// Succeeds only when the reply line is exactly "OK". An empty method is still sent, as an empty
// string.
bool TOnlinePeer::Route(const std::string& path, const QJsonArray& replies,
                        const std::string& method) {
  return Json({{"cmd", "route"},
               {"path", QString::fromStdString(path)},
               {"method", QString::fromStdString(method)},
               {"replies", replies}}) == "OK";
}

bool TOnlinePeer::Reset() { return Json({{"cmd", "reset"}}) == "OK"; }

bool TOnlinePeer::Tables(const std::vector<int>& key,
                         const std::vector<std::pair<int, int>>& swaps) {
  QJsonArray k, s;
  for (int v : key) k.append(v);
  // Each swap is sent as a two-element array: {{1, 2}} becomes "swaps":[[1,2]].
  for (const auto& [a, b] : swaps) s.append(QJsonArray{a, b});
  return Json({{"cmd", "tables"}, {"key", k}, {"swaps", s}}) == "OK";
}

QJsonArray TOnlinePeer::Requests() {
  // A reply that is not a JSON array yields an empty array.
  return QJsonDocument::fromJson(QByteArray::fromStdString(Json({{"cmd", "requests"}}))).array();
}

QJsonArray TOnlinePeer::Uploads() {
  return QJsonDocument::fromJson(QByteArray::fromStdString(Json({{"cmd", "uploads"}}))).array();
}

QJsonObject TOnlinePeer::Reply(int status, const std::string& body,
                               const std::vector<std::pair<std::string, std::string>>& headers,
                               const std::vector<std::string>& rawHeaderLines) {
  QJsonArray h, raw;
  for (const auto& [k, v] : headers)
    h.append(QJsonArray{QString::fromStdString(k), QString::fromStdString(v)});
  for (const auto& l : rawHeaderLines) raw.append(QString::fromStdString(l));
  return {{"status", status},
          {"body", QString::fromLatin1(body.data(), static_cast<qsizetype>(body.size()))},
          {"headers", h},
          {"raw_headers", raw}};
}

QJsonObject TOnlinePeer::Redirect(int status, const std::string& location) {
  return Reply(status, "", {{"Location", location}});
}

QJsonObject TOnlinePeer::Mode(const std::string& mode) {
  return {{"mode", QString::fromStdString(mode)}};
}

QJsonObject TOnlinePeer::Database(const std::string& answer, const std::string& text) {
  return {{"mode", "wdb"},
          {"answer", QString::fromStdString(answer)},
          {"text", QString::fromStdString(text)}};
}

// Headers are recorded as [name, value] pairs. Entries that are not pairs are skipped, and the
// first name match wins.
std::string RequestHeader(const QJsonObject& request, const std::string& name) {
  const QString want = QString::fromStdString(name);
  for (const auto& h : request.value("headers").toArray()) {
    const QJsonArray kv = h.toArray();
    if (kv.size() == 2 && kv[0].toString().compare(want, Qt::CaseInsensitive) == 0)
      return kv[1].toString().toStdString();
  }
  return {};
}
