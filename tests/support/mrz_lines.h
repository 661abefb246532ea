#pragma once
// Hand-made MRZ lines for tests: invented holders, check digits worked out here so that the
// fixtures do not lean on the parser they test.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellaro::support {

inline char icao_digit(std::string_view data) {
  static constexpr int kWeights[3] = {7, 3, 1};
  int sum = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 0;
    sum += value * kWeights[i % 3];
  }
  return static_cast<char>('0' + sum % 10);
}

inline std::string padded(std::string s, std::size_t n) {
  s.resize(n, '<');
  return s;
}

// A passport (44-character lines).
struct Td3 {
  std::string issuer = "UTO";
  std::string names = "MARTIN<<LUCIA";
  std::string number = "XK4821973";
  std::string nationality = "UTO";
  std::string birth = "740812";
  std::string sex = "F";
  std::string expiry = "310415";
  std::string personal = "ZE184226B";
};

// Another holder's passport of the same shape.
inline Td3 other_td3() {
  Td3 d;
  d.names = "OKAFOR<<DANIEL";
  d.number = "XP9035517";
  d.birth = "881127";
  d.sex = "M";
  d.expiry = "280930";
  d.personal = "";
  return d;
}

inline std::vector<std::string> td3_lines(const Td3& d) {
  const std::string num = padded(d.number, 9) + icao_digit(padded(d.number, 9));
  const std::string dob = d.birth + icao_digit(d.birth);
  const std::string exp = d.expiry + icao_digit(d.expiry);
  const std::string opt = padded(d.personal, 14) + icao_digit(padded(d.personal, 14));
  const std::string l2 = num + d.nationality + dob + d.sex + exp + opt;
  return {padded("P<" + d.issuer + d.names, 44), l2 + icao_digit(num + dob + exp + opt)};
}

// A card with three 30-character lines.
struct Td1 {
  std::string issuer = "ESP";
  std::string number = "XAB482197";
  std::string optional1 = "99999999R";
  std::string birth = "800301";
  std::string sex = "M";
  std::string expiry = "300301";
  std::string nationality = "ESP";
  std::string names = "GARCIA<LOPEZ<<MARIA<JOSE";
};

inline std::vector<std::string> td1_lines(const Td1& d) {
  const std::string l1 = padded("ID" + d.issuer + d.number + icao_digit(d.number) + d.optional1, 30);
  const std::string head = d.birth + icao_digit(d.birth) + d.sex + d.expiry + icao_digit(d.expiry) + d.nationality;
  const std::string l2 = padded(head, 29);
  const std::string composite = l1.substr(5) + l2.substr(0, 7) + l2.substr(8, 7) + l2.substr(18, 11);
  return {l1, l2 + icao_digit(composite), padded(d.names, 30)};
}

// A card with two 36-character lines.
struct Td2 {
  std::string issuer = "UTO";
  std::string names = "BRANDT<<ELSA";
  std::string number = "XR7431906";
  std::string nationality = "UTO";
  std::string birth = "691103";
  std::string sex = "F";
  std::string expiry = "290607";
};

inline std::vector<std::string> td2_lines(const Td2& d) {
  const std::string num = d.number + icao_digit(d.number);
  const std::string dob = d.birth + icao_digit(d.birth);
  const std::string exp = d.expiry + icao_digit(d.expiry);
  const std::string opt(7, '<');
  return {padded("I<" + d.issuer + d.names, 36),
          num + d.nationality + dob + d.sex + exp + opt + icao_digit(num + dob + exp + opt)};
}

// A misreading of one character: a digit becomes another digit, anything else a letter
// that the MRZ cleaning leaves alone.
inline char misread(char c) {
  if (c >= '0' && c <= '9') return static_cast<char>('0' + (c - '0' + 5) % 10);
  return c == 'X' ? 'Y' : 'X';
}

// `lines` with the characters at the given (line, position) pairs misread.
inline std::vector<std::string> misread_at(std::vector<std::string> lines,
                                           const std::vector<std::pair<std::size_t, std::size_t>>& at) {
  for (const auto& [line, pos] : at) lines.at(line).at(pos) = misread(lines.at(line).at(pos));
  return lines;
}

}  // namespace pellaro::support
