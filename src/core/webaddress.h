#pragma once
// Which addresses a request may go to, by its scheme: the one rule the
// program and divetool share (divetool is built without the HTTP client).
#include <cctype>
#include <string>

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
