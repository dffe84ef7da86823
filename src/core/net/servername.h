#pragma once
// Built-in server addresses are placeholders on host names reserved for
// documentation and tests, so they never reach a stranger. A feature whose
// server the diver has not named sends nothing: it says which settings
// value names it.
#include <algorithm>
#include <cctype>
#include <string>

#include "core/webaddress.h"

// "No server address is set: divetool settings set <Value> https://..."
inline std::string ServerNotNamedText(const std::string& Value) {
  return "No server address is set: divetool settings set " + Value + " https://...";
}

// True for the names reserved for documentation and tests: "example.com",
// "example.net", "example.org" and their subdomains, and names under the
// top-level names "example", "test", "invalid" and "localhost".
inline bool IsReservedHostName(std::string Host) {
  std::transform(Host.begin(), Host.end(), Host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  while (!Host.empty() && Host.back() == '.') Host.pop_back();
  auto within = [&Host](const std::string& domain) {
    return Host == domain ||
           (Host.size() > domain.size() + 1 && Host.ends_with("." + domain));
  };
  for (const char* d : {"example.com", "example.net", "example.org", "example", "test", "invalid", "localhost"})
    if (within(d)) return true;
  return false;
}
