#pragma once
// Built-in server addresses are placeholders on host names reserved for
// documentation and tests, so they never reach a stranger. A feature whose
// server the diver has not named sends nothing: it says which settings
// value names it.
#include <algorithm>
#include <cctype>
#include <string>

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

// True when Address starts with Scheme and "://" (any letter case) and names
// a host (a port and a path may follow), with no user part, no blanks and
// no control characters.
inline bool IsAddressOfScheme(const std::string& Address, const std::string& Scheme) {
  const std::string prefix = Scheme + "://";
  if (Address.size() <= prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(Address[i])) != prefix[i]) return false;
  for (unsigned char c : Address)
    if (c <= ' ' || c == 0x7f) return false;
  const std::size_t authorityEnd = Address.find_first_of("/?#", prefix.size());
  const std::string authority = Address.substr(prefix.size(), authorityEnd == std::string::npos
                                                                  ? std::string::npos
                                                                  : authorityEnd - prefix.size());
  if (authority.find('@') != std::string::npos) return false;
  return !authority.empty() && authority[0] != ':';
}

// The addresses a request that carries the diver's data, or whose reply the
// program acts on, may go to: https only.
inline bool IsHttpsAddress(const std::string& Address) { return IsAddressOfScheme(Address, "https"); }

// An http or https address (for a request that carries nothing and whose
// reply only tells whether the server is reachable).
inline bool IsWebAddress(const std::string& Address) {
  return IsAddressOfScheme(Address, "http") || IsHttpsAddress(Address);
}
