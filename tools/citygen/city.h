// A made-up city for the demo, the benchmarks and tests: nodes on a jittered
// grid over western Seoul's coordinates, links between neighbouring nodes,
// local controllers on some nodes, roadside devices and detectors near them.
// Everything follows from the seed alone (own generator, no library
// distributions), so a seed gives the same city on every machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hvd::citygen {

// splitmix64: small, fast and the same everywhere.
class TRandom {
 public:
  explicit TRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform(double low, double high) {
    return low + (high - low) * (Next() >> 11) * 0x1.0p-53;
  }
  int Int(int low, int high) {
    return low + static_cast<int>(Next() % static_cast<std::uint64_t>(high - low + 1));
  }
  bool Chance(double p) { return Uniform(0, 1) < p; }

 private:
  std::uint64_t state_;
};

struct TCitySize {
  int rows, cols;  // node grid
  int links;       // at most 2 per grid edge
  int lcEvery;     // one LC on every n-th node
  int devices;
  int detectorsPerLC;
};

// tiny: a handful of rows; small: a district; city: 5,000 nodes, 12,000 links,
// 1,000 LCs, 3,000 detectors. Unknown names give nothing.
std::optional<TCitySize> SizeByName(const std::string& name);

struct TPoint {
  double lat, lng;
};

struct TNode {
  std::string id;
  std::optional<std::string> name;  // NULL for a few
  TPoint at;
};

struct TLink {
  std::string id;
  int from, to;  // node indexes
  std::string road;
  std::vector<TPoint> points;  // 8-20 vertices, from's position to to's
};

struct TLC {
  int lcNo;
  int node;      // node index
  int type;      // 1 or 2
  int regFlag;   // 1 registered; 0 for a duplicate shown through mainLcNo
  int mainLcNo;  // 0 unless a duplicate
  int plan;      // plan class 1-4 it runs (type 1: 1 or 2)
};

struct TDetector {
  std::string id;
  std::string name;
  TPoint at;
  int lc;   // index into lcs; -1: no operate row
  int seq;  // detector number at its LC
};

struct TDevice {
  std::string id;
  TPoint at;
};

struct TCity {
  std::vector<TNode> nodes;
  std::vector<TLink> links;
  std::vector<std::vector<int>> incoming;  // per node: links ending there
  std::vector<TLC> lcs;
  std::vector<TDetector> detectors;
  std::vector<TDevice> devices;
};

// Area: 126.8-127.2 E, 37.4-37.7 N.
TCity Generate(const TCitySize& size, TRandom& random);

}  // namespace hvd::citygen
