/*
 * Keeps acknowledgements in a map ordered by LC number and then kind, so one LC's entries sit
 * together. EndCleared walks just that run against a fresh status, while EventData and FileText
 * write every entry in key order. FromFileText rejects the whole text at the first line it cannot
 * read.
 */
#include "monitor/alarm_acks.h"

#include <charconv>
#include <cstdint>

#include "support/json_writer.h"
#include "support/utc_time.h"

namespace hvd {

namespace {

constexpr std::string_view kFileHeading =
    "# alarm acknowledgements: LC number, alarm kind, milliseconds since 1970 UTC\n";

template <class TNumber>
std::optional<TNumber> WholeNumber(std::string_view text) {
  TNumber value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only a text that is wholly one number in range for TNumber gives a value: "", "12x" and " 12"
  // all give nothing.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The next field of `line` up to a blank; the rest stays in `line`.
std::string_view NextField(std::string_view& line) {
  const std::size_t blank = line.find(' ');
  const std::string_view field = line.substr(0, blank);
  // Without a blank, the whole rest is the field and `line` is left empty. Two blanks in a row
  // give an empty field.
  line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
  return field;
}

}  // namespace

bool IsAlarmKind(std::string_view kind) { return kind == kCommLostKind || FaultNamed(kind); }

std::optional<bool> HasAlarm(const TLCStatus& status, std::string_view kind) {
  if (status.summary == TLCSummary::NotMonitored || status.summary == TLCSummary::NoData)
    return std::nullopt;
  if (kind == kCommLostKind) return status.summary == TLCSummary::CommLost;
  // A kind that names no fault counts as absent, so its acknowledgement ends at the next known
  // status.
  const auto fault = FaultNamed(kind);
  return fault && (status.faults & *fault) != 0;
}

std::optional<TAlarmAcks::TTime> TAlarmAcks::Find(int lcNo, std::string_view kind) const {
  const auto found = acks_.find(TKey{lcNo, std::string(kind)});
  if (found == acks_.end()) return std::nullopt;
  return found->second;
}

bool TAlarmAcks::EndCleared(const TLCStatus& status) {
  bool ended = false;
  // The empty kind sorts first among this LC's keys, so the walk starts at its first
  // acknowledgement and stops at the next LC's.
  auto ack = acks_.lower_bound(TKey{status.lcNo, std::string()});
  while (ack != acks_.end() && ack->first.first == status.lcNo) {
    // This compares with false rather than negating, so an unknown status keeps every
    // acknowledgement. For example, LC 5 acknowledged for "doorOpen", with a known status lacking
    // that fault bit, is erased and true is returned.
    if (HasAlarm(status, ack->first.second) == false) {
      ack = acks_.erase(ack);
      ended = true;
    } else {
      ++ack;
    }
  }
  return ended;
}

void WriteAck(TJsonWriter& json, int lcNo, std::string_view kind,
              std::chrono::system_clock::time_point at) {
  json.StartObject();
  json.Name("lcNo");
  json.Number(lcNo);
  json.Member("kind", kind);
  std::string time;
  AppendUtcTime(time, at);
  json.Member("at", time);
  json.EndObject();
}

std::string TAlarmAcks::EventData() const {
  TJsonWriter json(TJsonForm::Bare, 64 + 80 * acks_.size());
  json.StartObject();
  json.Name("acks");
  json.StartArray();
  for (const auto& [key, at] : acks_) WriteAck(json, key.first, key.second, at);
  json.EndArray();
  json.EndObject();
  return json.Take();
}

std::string TAlarmAcks::FileText() const {
  std::string text(kFileHeading);
  for (const auto& [key, at] : acks_) {
    // The value is truncated to whole milliseconds, so a sub-millisecond part does not survive a
    // reload.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch());
    text += std::to_string(key.first) + ' ' + key.second + ' ' + std::to_string(ms.count()) + '\n';
  }
  return text;
}

std::optional<TAlarmAcks> TAlarmAcks::FromFileText(std::string_view text) {
  if (text.substr(0, kFileHeading.size()) != kFileHeading) return std::nullopt;
  text.remove_prefix(kFileHeading.size());
  TAlarmAcks acks;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // A last line without its newline makes the whole text unreadable.
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    const auto lcNo = WholeNumber<int>(NextField(line));
    const std::string_view kind = NextField(line);
    const auto ms = WholeNumber<std::int64_t>(NextField(line));
    // Each line needs exactly three fields: an empty line or a fourth field fails.
    if (!lcNo || !IsAlarmKind(kind) || !ms || !line.empty()) return std::nullopt;
    acks.Add(*lcNo, std::string(kind),
             TTime(std::chrono::duration_cast<TTime::duration>(std::chrono::milliseconds(*ms))));
  }
  return acks;
}

}  // namespace hvd
