/*
 * Builds a whole city from a size and one random generator: nodes on a jittered grid inside fixed
 * bounds, links along grid edges, LCs on every lcEvery-th node, devices spread over the area, and
 * detectors near each LC's node. Every value comes from the TRandom passed in, in the order the
 * loops draw it, so reordering any loop or call changes everything drawn after it for the same
 * seed. Links and incoming hold node and link indexes, LCs hold node indexes and detectors hold LC
 * indexes, so these vectors must keep the order in which they are filled.
 */
#include "city.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace hvd::citygen {
namespace {

// Bounds in degrees; each grid cell is these spans divided by rows or cols.
constexpr double kSouth = 37.4, kNorth = 37.7, kWest = 126.8, kEast = 127.2;

const char* const kRoads[] = {"세종대로",   "테헤란로",      "강남대로", "종로",     "을지로",
                              "퇴계로",     "한강대로",      "도산대로", "영동대로", "양재대로",
                              "남부순환로", "올림픽로",      "왕산로",   "마포대로", "Sejong-daero",
                              "Teheran-ro", "Gangnam-daero", "Jong-ro"};
// Derived from the array, so the modulo picks below stay in range when names are added.
constexpr int kRoadCount = sizeof kRoads / sizeof *kRoads;

// Zero-pads the number to the given width after the prefix, e.g. Id("L", 12, 9) gives
// "L000000012"; a wider number is not cut to the width.
std::string Id(const char* prefix, int number, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%0*d", prefix, digits, number);
  return text;
}

}  // namespace

std::optional<TCitySize> SizeByName(const std::string& name) {
  if (name == "tiny") return TCitySize{3, 4, 20, 3, 2, 2};
  if (name == "small") return TCitySize{20, 25, 1000, 5, 50, 3};
  if (name == "city") return TCitySize{50, 100, 12000, 5, 500, 3};
  return std::nullopt;
}

TCity Generate(const TCitySize& size, TRandom& random) {
  TCity city;
  // Cell size, e.g. tiny with 3 rows: dLat = 0.3 / 3 = 0.1 degrees.
  const double dLat = (kNorth - kSouth) / size.rows, dLng = (kEast - kWest) / size.cols;
  // Row-major index; it equals the node's position in city.nodes because nodes are pushed in the
  // same r, c order.
  const auto gridIndex = [&size](int r, int c) { return r * size.cols + c; };

  for (int r = 0; r < size.rows; ++r)
    for (int c = 0; c < size.cols; ++c) {
      TNode node;
      // Ids start at 1000001, so the city size's 5,000 nodes run up to 1005000 and all keep 7
      // digits.
      node.id = Id("", 1000001 + gridIndex(r, c), 7);
      // The road is fixed by position, not drawn: r 1, c 2 gives (7 + 6) % 18 = 13.
      const int road = (r * 7 + c * 3) % kRoadCount;
      // About one node in 50 keeps no name and becomes NULL in SQL; only named nodes draw the
      // extra Chance, so the number of draws per node varies.
      if (random.Int(0, 49) != 0)
        node.name = std::string(kRoads[road]) + (random.Chance(0.5) ? " 교차로" : " 사거리");
      // Jitter of at most 0.3 cell around the cell centre keeps each node between 0.2 and 0.8 of
      // its own cell, so neighbours never swap places.
      node.at = {kSouth + dLat * (r + 0.5 + random.Uniform(-0.3, 0.3)),
                 kWest + dLng * (c + 0.5 + random.Uniform(-0.3, 0.3))};
      city.nodes.push_back(std::move(node));
    }

  // Grid edges in a fixed order; each gives one link, and a second one in the
  // other direction while links are still wanted.
  std::vector<std::pair<int, int>> edges;
  // Each node adds its right edge, then its lower edge: rows*(cols-1) + (rows-1)*cols edges, e.g.
  // tiny 3*3 + 2*4 = 17.
  for (int r = 0; r < size.rows; ++r)
    for (int c = 0; c < size.cols; ++c) {
      if (c + 1 < size.cols) edges.emplace_back(gridIndex(r, c), gridIndex(r, c + 1));
      if (r + 1 < size.rows) edges.emplace_back(gridIndex(r, c), gridIndex(r + 1, c));
    }
  // At most two links per edge: tiny gives min(20, 34) = 20.
  const int total = std::min<int>(size.links, static_cast<int>(edges.size()) * 2);
  // How many edges also get a reverse link: tiny 20 - 17 = 3; city 12000 - 9850 = 2150; zero when
  // total does not exceed the edge count.
  const int reverse = total - static_cast<int>(std::min<std::size_t>(edges.size(), total));
  // Sized before addLink, which indexes it by the link's end node.
  city.incoming.resize(city.nodes.size());
  const auto addLink = [&](int from, int to) {
    TLink link;
    // Ids follow creation order: the first link is L000000001.
    link.id = Id("L", static_cast<int>(city.links.size()) + 1, 9);
    link.from = from;
    link.to = to;
    // From the sum of both ends, so the two directions of an edge share a road name.
    link.road = kRoads[(from + to) % kRoadCount];
    const TPoint a = city.nodes[from].at, b = city.nodes[to].at;
    // At least 8 vertices, so count - 1 below is never zero.
    const int count = random.Int(8, 20);
    for (int i = 0; i < count; ++i) {
      const double t = static_cast<double>(i) / (count - 1);
      // The end vertices sit exactly on the node positions; inner ones move by the same amount up
      // in lat and down in lng.
      const double wiggle = (i == 0 || i == count - 1) ? 0 : random.Uniform(-0.00015, 0.00015);
      link.points.push_back(
          {a.lat + (b.lat - a.lat) * t + wiggle, a.lng + (b.lng - a.lng) * t - wiggle});
    }
    // Taken before the push, so it is the new link's index.
    city.incoming[to].push_back(static_cast<int>(city.links.size()));
    city.links.push_back(std::move(link));
  };
  // With reverse > 0, total equals edges + reverse, so every edge is used; otherwise the loop
  // stops after total forward links.
  for (int i = 0; i < static_cast<int>(edges.size()) && static_cast<int>(city.links.size()) < total;
       ++i) {
    addLink(edges[i].first, edges[i].second);
    if (i < reverse) addLink(edges[i].second, edges[i].first);
  }

  // LC n sits on node (n - 1) * lcEvery, capped at 1024 LCs; city: 5,000 nodes / 5 = 1,000 LCs.
  for (int n = 0, lcNo = 1; n < static_cast<int>(city.nodes.size()) && lcNo <= 1024;
       n += size.lcEvery, ++lcNo) {
    // Type 2 with chance 0.7; registered, no main LC, and a plan set on the next line.
    TLC lc{lcNo, n, random.Chance(0.7) ? 2 : 1, 1, 0, 1};
    // Type 1 runs plan 1 or 2, type 2 plan 1 to 4.
    lc.plan = lc.type == 1 ? random.Int(1, 2) : random.Int(1, 4);
    // Every 97th LC is an unregistered duplicate shown through its predecessor.
    if (lcNo % 97 == 0) {
      lc.regFlag = 0;
      lc.mainLcNo = lcNo - 1;
    }
    city.lcs.push_back(lc);
  }

  for (int i = 0; i < size.devices; ++i)
    city.devices.push_back(
        {Id("C", i + 1, 6), {random.Uniform(kSouth, kNorth), random.Uniform(kWest, kEast)}});

  for (int l = 0; l < static_cast<int>(city.lcs.size()); ++l)
    for (int seq = 1; seq <= size.detectorsPerLC; ++seq) {
      const TPoint at = city.nodes[city.lcs[l].node].at;
      // Numbers run over all LCs; numbers 101, 202 and so on get LC -1.
      const int number = static_cast<int>(city.detectors.size()) + 1;
      // A few detectors have no operate row (no LC serves them).
      city.detectors.push_back(
          {Id("D", number, 6),
           city.nodes[city.lcs[l].node].name.value_or("") + " " + std::to_string(seq),
           {at.lat + random.Uniform(-0.0008, 0.0008), at.lng + random.Uniform(-0.0008, 0.0008)},
           number % 101 == 0 ? -1 : l,
           seq});
    }
  return city;
}

}  // namespace hvd::citygen
