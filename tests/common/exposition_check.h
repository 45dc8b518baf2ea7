// Checks a metrics page against the rules of Prometheus's text exposition
// format 0.0.4 (what `promtool check metrics` checks for syntax), for tests:
// line syntax, names, label escapes, values; each family's HELP and TYPE
// before its samples and its samples together; histogram buckets ascending,
// cumulative, ending with +Inf equal to _count; no series twice. Also returns
// every sample's value, keyed by its series ("name{labels}" as written).
#pragma once

#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace hvd::test {

struct TExposition {
  std::vector<std::string> problems;
  std::map<std::string, double> values;  // by series as written
};

// One pass over the lines: the TYPE lines and the sample order drive the family checks, and each
// histogram's _bucket and _count samples are checked against earlier buckets of the same label
// set.
inline TExposition CheckExposition(const std::string& text) {
  TExposition out;
  auto fail = [&](int line, const std::string& what) {
    out.problems.push_back(std::to_string(line) + ": " + what);
  };
  if (text.empty() || text.back() != '\n') fail(0, "the page does not end with a line feed");

  static const std::regex kHelp(R"(# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) (.*))");
  static const std::regex kType(
      R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram|summary|untyped))");
  // Groups: 1 is the metric name, 3 the label text inside the braces, 4 the value, and 5 an
  // optional timestamp with its leading space.
  static const std::regex kSample(
      R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{((?:[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\[\\"n])*",?)*)\})? ([^ ]+)( -?[0-9]+)?)");
  static const std::regex kLabel(R"(([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)\")");

  std::map<std::string, std::string> types;  // family -> type
  std::set<std::string> closed;              // families whose samples have ended
  std::set<std::string> series;
  std::string current;  // the family of the samples being read
  // Histogram checks: per family and label set without le.
  std::map<std::string, std::pair<double, double>> lastBucket;  // le, count
  std::map<std::string, double> infBucket;

  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    std::smatch m;
    if (line.starts_with("# HELP")) {
      if (!std::regex_match(line, m, kHelp)) fail(number, "bad HELP: " + line);
      continue;
    }
    if (line.starts_with("# TYPE")) {
      if (!std::regex_match(line, m, kType)) {
        fail(number, "bad TYPE: " + line);
        continue;
      }
      const std::string family = m[1];
      if (types.count(family)) fail(number, "TYPE twice: " + family);
      if (series.count(family) || closed.count(family))
        fail(number, "TYPE after samples: " + family);
      types[family] = m[2];
      // A TYPE line starts its family, so the family read before it counts as ended.
      if (!current.empty()) closed.insert(current);
      current = family;
      continue;
    }
    if (line.starts_with("#")) continue;
    if (!std::regex_match(line, m, kSample)) {
      fail(number, "bad sample: " + line);
      continue;
    }
    const std::string name = m[1];
    std::string family = name;
    // A suffix is stripped only when the base has been declared a histogram: with "# TYPE req
    // histogram", "req_bucket" counts as family "req"; without it, "req_bucket" is its own family.
    for (const char* suffix : {"_bucket", "_sum", "_count"}) {
      const std::string s = suffix;
      if (name.size() > s.size() && name.ends_with(s) &&
          types.count(name.substr(0, name.size() - s.size())) &&
          types[name.substr(0, name.size() - s.size())] == "histogram")
        family = name.substr(0, name.size() - s.size());
    }
    if (family != current) {
      // A family with a TYPE became current at its TYPE line, so meeting it while another family
      // is current means its samples do not follow on from there.
      if (closed.count(family) || (types.count(family) && family != current))
        fail(number, "family split: " + family);
      if (!current.empty()) closed.insert(current);
      current = family;
    }
    const std::string valueText = m[4];
    double value = 0;
    if (valueText == "+Inf")
      value = INFINITY;
    else if (valueText == "-Inf")
      value = -INFINITY;
    else if (valueText == "NaN")
      value = NAN;
    else {
      char* end = nullptr;
      value = std::strtod(valueText.c_str(), &end);
      // The whole value text must parse, so "12abc" fails while "1e3" passes.
      if (*end != '\0') fail(number, "bad value: " + line);
    }
    // The key is the line without the value and timestamp: for `up{job="a"} 1 123` that is 17 - 1
    // - 1 - 4 = 11 characters, `up{job="a"}`.
    const std::string key = line.substr(0, line.size() - valueText.size() - 1 - m[5].length());
    if (!series.insert(key).second) fail(number, "series twice: " + key);
    out.values[key] = value;

    if (types.count(family) && types[family] == "histogram" && name == family + "_bucket") {
      // The labels other than le are joined in their written order, each followed by a comma, to
      // name the bucket group: `le="0.5",m="get"` gives group `fam{m="get",}`.
      std::string labels = m[3], without, le;
      for (std::sregex_iterator it(labels.begin(), labels.end(), kLabel), end; it != end; ++it) {
        if ((*it)[1] == "le")
          le = (*it)[2];
        else
          without += (*it)[0].str() + ",";
      }
      if (le.empty()) {
        fail(number, "bucket without le");
        continue;
      }
      const double bound = le == "+Inf" ? INFINITY : std::strtod(le.c_str(), nullptr);
      const std::string group = family + "{" + without + "}";
      // Within a group, each bound must be strictly above the last one and each count must not
      // fall below the last one.
      if (auto last = lastBucket.find(group); last != lastBucket.end()) {
        if (bound <= last->second.first) fail(number, "buckets not ascending: " + line);
        if (value < last->second.second) fail(number, "buckets not cumulative: " + line);
      }
      lastBucket[group] = {bound, value};
      // The +Inf count is kept so that a later _count sample of the same group can be compared
      // with it, which means the +Inf bucket must come first.
      if (std::isinf(bound)) infBucket[group] = value;
    }
    if (types.count(family) && types[family] == "histogram" && name == family + "_count") {
      std::string labels = m[3];
      std::string without;
      // Every label goes into the group here, so a _count line matches only if its labels are
      // written in the same order as the buckets' labels.
      for (std::sregex_iterator it(labels.begin(), labels.end(), kLabel), end; it != end; ++it)
        without += (*it)[0].str() + ",";
      const std::string group = family + "{" + without + "}";
      if (!infBucket.count(group))
        fail(number, "no +Inf bucket before _count: " + group);
      else if (infBucket[group] != value)
        fail(number, "+Inf bucket differs from _count: " + group);
    }
    // A bucket without le skips this check through the continue above.
    if (!types.count(family)) fail(number, "sample without TYPE: " + name);
  }
  return out;
}

}  // namespace hvd::test
