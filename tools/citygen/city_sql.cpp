/*
 * Writes a generated city as SQL text: each writer opens one TInsertBatch per table, and a batch
 * buffers rows and emits one multi-row INSERT each kRowsPerInsert rows and once more when it is
 * destroyed. WriteSQL runs the writers in a fixed order between session setup and COMMIT, nodes
 * first, then links, LCs, devices and detectors, phases and traffic. The detector and phase
 * writers draw from the same generator that Generate used, so their values depend on every draw
 * made before them. WriteScenario writes a plain-text LC list instead.
 */
#include "city_sql.h"

#include <cstdio>
#include <string>

namespace hvd::citygen {
namespace {

// Rows per INSERT statement: large enough to load fast, small enough for the
// server's packet limit with long link geometries.
constexpr int kRowsPerInsert = 500;

// Collects rows of one table and writes each full INSERT at once, so that
// batches of several tables can be filled side by side.
class TInsertBatch {
 public:
  // The head is "INSERT INTO table (columns)"; VALUES is added with the first row.
  TInsertBatch(std::ostream& out, std::string head) : out_(out), head_(std::move(head)) {}
  // Writes the unfinished batch, so batches of one function end in reverse declaration order, e.g.
  // the last link detail rows come before the last link rows.
  ~TInsertBatch() { Flush(); }
  // A copy would write the same buffered rows twice.
  TInsertBatch(const TInsertBatch&) = delete;
  TInsertBatch& operator=(const TInsertBatch&) = delete;

  void Row(const std::string& values) {
    // The first row opens the statement; later rows are joined with a comma and a line break.
    statement_ += (rows_ == 0 ? head_ + " VALUES\n(" : ",\n(") + values + ')';
    // E.g. 1,200 rows give statements of 500 and 500 here and one of 200 at destruction.
    if (++rows_ == kRowsPerInsert) Flush();
  }

 private:
  void Flush() {
    // A table without rows gets no INSERT at all.
    if (rows_ > 0) out_ << statement_ << ";\n";
    statement_.clear();
    rows_ = 0;
  }
  std::ostream& out_;
  std::string head_;
  std::string statement_;
  int rows_ = 0;
};

// Doubles single quotes and backslashes, e.g. O'Neil becomes 'O''Neil', so the text stays a
// literal whether or not backslash escapes are on.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += c;
    out += c;
  }
  return out + "'";
}

// Fixed seven decimals.
std::string Coord(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7f", value);
  return text;
}

// An SQL expression, so each time is taken from the server's clock while loading.
std::string Ago(int seconds) { return "NOW() - INTERVAL " + std::to_string(seconds) + " SECOND"; }

// One row's values, comma-separated, each already in SQL form.
template <typename... T>
std::string Values(const T&... values) {
  std::string out;
  bool first = true;
  ((out += first ? "" : ",", out += values, first = false), ...);
  return out;
}

std::string Str(int value) { return std::to_string(value); }

void WriteNodes(const TCity& city, std::ostream& out) {
  TInsertBatch nodes(out,
                     "INSERT INTO SCS_M_NODE (NODE_ID, NODE_NAME, NODE_TYPE, NODE_LAT, NODE_LNG)");
  for (const TNode& n : city.nodes)
    nodes.Row(Values(Quoted(n.id), n.name ? Quoted(*n.name) : "NULL", "1", Coord(n.at.lat),
                     Coord(n.at.lng)));
}

void WriteLinks(const TCity& city, std::ostream& out) {
  TInsertBatch links(out, "INSERT INTO SCS_M_LINK (LINK_ID, NODE_FID, NODE_TID, ROAD_NAME, GEOM)");
  TInsertBatch details(
      out, "INSERT INTO SCS_M_LINK_DETAIL (LINK_ID, NUM, GROUP_NUM, POINT_LAT, POINT_LNG)");
  for (const TLink& l : city.links) {
    std::string line;
    // WKT pairs are "lat lng" joined by commas, latitude first.
    for (const TPoint& p : l.points)
      line += (line.empty() ? "" : ",") + Coord(p.lat) + " " + Coord(p.lng);
    links.Row(Values(Quoted(l.id), Quoted(city.nodes[l.from].id), Quoted(city.nodes[l.to].id),
                     Quoted(l.road), "ST_LineFromText('LINESTRING(" + line + ")')"));
    // NUM counts from 1; GROUP_NUM is 2 for i = 2, 5, 8 (NUM 3, 6, 9) and 1 otherwise.
    for (int i = 0; i < static_cast<int>(l.points.size()); ++i)
      details.Row(Values(Quoted(l.id), Str(i + 1), Str(i % 3 == 2 ? 2 : 1), Coord(l.points[i].lat),
                         Coord(l.points[i].lng)));
  }
}

void WriteLCs(const TCity& city, std::ostream& out) {
  TInsertBatch lcs(out,
                   "INSERT INTO SCS_M_INTLC (INT_LCNO, INT_SANO, INT_IMPORFLAG, INT_PORT, "
                   "INT_REGFLAG, INT_NAME, "
                   "INT_LCTYPE, NODE_ID, MAIN_LCNO)");
  TInsertBatch thresholds(
      out, "INSERT INTO SCS_M_INTALGORITHM (INT_LCNO, INT_DSDEGREE1, INT_DSDEGREE2)");
  for (const TLC& lc : city.lcs) {
    const TNode& node = city.nodes[lc.node];
    // INT_SANO groups LCs by 16: LCs 1-16 give '1', 17 gives '2'; the port is 7000 + lcNo; an
    // unnamed node's LC is named "LC n".
    lcs.Row(Values(Str(lc.lcNo), Quoted(Str((lc.lcNo - 1) / 16 + 1)), "1", Str(7000 + lc.lcNo),
                   Str(lc.regFlag), Quoted(node.name.value_or("LC " + Str(lc.lcNo))), Str(lc.type),
                   Quoted(node.id), Str(lc.mainLcNo)));
    // Every 53rd LC has no thresholds: its layers stay grey.
    if (lc.lcNo % 53 != 0) thresholds.Row(Values(Str(lc.lcNo), "90.00", "60.00"));
  }
}

void WriteDevicesAndDetectors(const TCity& city, TRandom& random, std::ostream& out) {
  TInsertBatch devices(
      out, "INSERT INTO SCS_M_TCDV (TCDV_ID, TCDV_NAME, TCDV_TYPE, TCDV_LAT, TCDV_LNG)");
  for (const TDevice& d : city.devices)
    devices.Row(
        Values(Quoted(d.id), Quoted("CCTV " + d.id), "1", Coord(d.at.lat), Coord(d.at.lng)));

  TInsertBatch detectors(out, "INSERT INTO SCS_M_TFDT (TFDT_ID, TFDT_NAME, TFDT_LAT, TFDT_LNG)");
  TInsertBatch operate(out, "INSERT INTO SCS_M_TFDTOPERATE (TFDT_ID, INT_LCNO, TFDT_SEQ)");
  TInsertBatch records(
      out,
      "INSERT INTO SCS_T_TFDT (TFDT_CREDATE, INT_LCNO, TFDT_NO, TFDT_STATUS1, TFDT_STATUS2, "
      "TFDT_STATUS3, TFDT_STATUS4, TFDT_WGHDS)");
  for (const TDetector& d : city.detectors) {
    detectors.Row(Values(Quoted(d.id), Quoted(d.name), Coord(d.at.lat), Coord(d.at.lng)));
    // A detector without an LC gets only its master row and draws no random numbers.
    if (d.lc < 0) continue;
    const int lcNo = city.lcs[d.lc].lcNo;
    operate.Row(Values(Quoted(d.id), Str(lcNo), Str(d.seq)));
    // Two records per detector: one 10-200 s old, one 600-3600 s old.
    for (const int age : {random.Int(10, 200), random.Int(600, 3600)}) {
      // About 5 % of records report a fault as STATUS1 0.
      const bool fault = random.Chance(0.05);
      records.Row(Values(Ago(age), Str(lcNo), Str(d.seq), Str(fault ? 0 : 1),
                         Str(random.Chance(0.03) ? 1 : 0), "0", "0",
                         Str(random.Int(0, 120)) + ".00"));
    }
  }
}

void WritePhasesAndTraffic(const TCity& city, TRandom& random, std::ostream& out) {
  TInsertBatch phases(
      out,
      "INSERT INTO SCS_M_INTPHASE (INT_LCNO, INT_PLANCLSS, INT_PHASENO, INT_RING, INT_FLOWNUMBER, "
      "INT_HEAD_LAT, INT_HEAD_LNG, INT_MIDDLE_LAT, INT_MIDDLE_LNG, INT_END_LAT, INT_END_LNG, "
      "INT_LABEL_LAT, INT_LABEL_LNG, INT_HEAD_ANGLE, INT_END_ANGLE, INT_MINSPLIT, INT_MAXSPLIT, "
      "INT_YELLOW, LINK_ID)");
  TInsertBatch traffic(out,
                       "INSERT INTO SCS_L_INTTRAFFIC (INT_CREDATE, INT_LCNO, INT_DIR1, INT_DIR2, "
                       "INT_VOLUME, INT_DS)");
  for (const TLC& lc : city.lcs) {
    const TPoint at = city.nodes[lc.node].at;
    const std::vector<int>& feeding = city.incoming[lc.node];
    // All four plan classes are written for every LC, whatever plan it runs.
    for (int plan = 1; plan <= 4; ++plan)
      for (int phase = 1; phase <= 4; ++phase)
        for (int ring = 1; ring <= 2; ++ring) {
          // Ring 1 carries flows 1-8, ring 2 flows 9-16; each phase one of each.
          const int flow = (ring - 1) * 8 + (phase - 1) * 2 + random.Int(1, 2);
          // Rotates over the links ending at the LC's node, e.g. with 3 of them, phase 1 and ring
          // 1 take index 2; NULL when none end there.
          const std::string link =
              feeding.empty() ? "NULL"
                              : Quoted(city.links[feeding[(phase + ring) % feeding.size()]].id);
          // Shifts lat and lng by the same d and returns "lat,lng", which fills two columns
          // because Values joins with commas.
          const auto near = [&](double d) { return Coord(at.lat + d) + "," + Coord(at.lng + d); };
          // Head at +0.0003, middle at +0.0001, end at -0.0001 and label at +0.0004 degrees; min
          // split 15, max split 40-90, yellow 3.
          phases.Row(Values(Str(lc.lcNo), Str(plan), Str(phase), Str(ring), Str(flow), near(0.0003),
                            near(0.0001), near(-0.0001), near(0.0004),
                            Str(random.Int(0, 359)) + ".0", Str(random.Int(0, 359)) + ".0", Str(15),
                            Str(random.Int(40, 90)), Str(3), link));
        }
    // 8 dir1 by 2 dir2 by 2 ages: 32 traffic rows per LC.
    for (int dir1 = 1; dir1 <= 8; ++dir1)
      for (int dir2 = 1; dir2 <= 2; ++dir2)
        for (const int age : {random.Int(5, 100), random.Int(600, 3600)})
          traffic.Row(Values(Ago(age), Str(lc.lcNo), Str(dir1), Str(dir2), Str(random.Int(0, 60)),
                             Str(random.Int(0, 120)) + ".00"));
  }
}

}  // namespace

void WriteSQL(const TCity& city, TRandom& random, std::ostream& out) {
  // With autocommit off every INSERT joins one transaction, ended by the COMMIT below; utf8mb4
  // carries the road names.
  out << "SET NAMES utf8mb4;\nSET autocommit = 0;\n";
  WriteNodes(city, out);
  WriteLinks(city, out);
  WriteLCs(city, out);
  WriteDevicesAndDetectors(city, random, out);
  WritePhasesAndTraffic(city, random, out);
  out << "COMMIT;\n";
}

void WriteScenario(const TCity& city, std::ostream& out) {
  out << "# lcno lc_type opr plan (planInfo = plan class - 1)\n";
  // OPR is always 1 and the plan is written less one, e.g. plan class 3 gives "... 1 2".
  for (const TLC& lc : city.lcs) out << lc.lcNo << ' ' << lc.type << " 1 " << lc.plan - 1 << '\n';
}

}  // namespace hvd::citygen
