// The conformance corpus: every (input, base) pair of corpus.jsonl through
// url-inspect's request handling, against the recorded URL API results.
// Where our result differs on purpose, known_differences.jsonl holds our
// result and the clause of the URL Standard behind it. On Windows, where
// IDNA is the system's, known_differences_system_idna.jsonl adds the pairs
// whose result differs from ICU's, each with the reason.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "inspect.h"

namespace velmoria::url {
namespace {

using nlohmann::json;

std::string key_of(const json& entry) {
  return json::array({entry.at("input"), entry.contains("base") ? entry.at("base") : json()}).dump();
}

std::vector<json> read_lines(const std::string& name) {
  std::ifstream file(std::string{VELMORIA_URL_CORPUS_DIR} + "/" + name);
  EXPECT_TRUE(file.is_open()) << name;
  std::vector<json> entries;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty()) entries.push_back(json::parse(line));
  }
  return entries;
}

TEST(Corpus, MatchesTheRecordedResults) {
  const std::vector<json> corpus = read_lines("corpus.jsonl");
  ASSERT_GE(corpus.size(), 20000U);

  std::map<std::string, json> known;
  for (const json& entry : read_lines("known_differences.jsonl")) {
    ASSERT_TRUE(entry.contains("clause") && entry.contains("ours")) << entry.dump();
    known.emplace(key_of(entry), entry);
  }
#ifdef _WIN32
  for (const json& entry : read_lines("known_differences_system_idna.jsonl")) {
    ASSERT_TRUE(entry.contains("clause") && entry.contains("ours")) << entry.dump();
    known[key_of(entry)] = entry;  // the system's answer replaces a difference listed above
  }
#endif

  std::size_t differences = 0;
  std::size_t known_used = 0;
  for (const json& entry : corpus) {
    json request = {{"input", entry.at("input")}};
    if (entry.contains("base")) request["base"] = entry.at("base");
    const json answer = json::parse(inspect_line(request.dump()));
    const auto listed = known.find(key_of(entry));
    const json& expected = listed != known.end() ? listed->second.at("ours") : entry.at("expected");
    if (listed != known.end()) ++known_used;
    if (answer != expected) {
      ++differences;
      if (differences <= 30) {
        ADD_FAILURE() << "request " << request.dump() << "\n  expected " << expected.dump() << "\n  got      "
                      << answer.dump();
      }
    }
  }
  EXPECT_EQ(differences, 0U);
  EXPECT_EQ(known_used, known.size()) << "known_differences.jsonl lists pairs that are not in the corpus";
}

}  // namespace
}  // namespace velmoria::url
