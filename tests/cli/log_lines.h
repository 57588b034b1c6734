#pragma once
// The activity log as the batch tool writes it: "HH:MM:SS - message" lines.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace vandrel::test {

// The lines of `text`, each ended by `end`; a text that does not end with `end` fails.
inline std::vector<std::string> lines(const std::string& text, const std::string& end) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t next; (next = text.find(end, at)) != std::string::npos; at = next + end.size())
    out.push_back(text.substr(at, next - at));
  EXPECT_EQ(at, text.size()) << "text does not end with a line end";
  return out;
}

// The messages of "HH:MM:SS - message" lines.
inline std::vector<std::string> messages(const std::vector<std::string>& logLines) {
  static const std::regex stamp(R"(^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] - (.*)$)");
  std::vector<std::string> out;
  for (const std::string& line : logLines) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, stamp)) << line;
    out.push_back(m.size() > 2 ? m[2].str() : line);
  }
  return out;
}

}  // namespace vandrel::test
