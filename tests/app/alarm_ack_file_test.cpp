// The file that keeps the acknowledgements of alarms over a restart: read
// back as written; a damaged or missing one starts the server without any,
// never stops it.
#include "app/alarm_ack_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_paths.h"

namespace hvd {
namespace {

TEST(AlarmAckFile, ReadBackAsWrittenAndADamagedOneIsLeftOut) {
  test::TempDir dir;
  const auto file = AlarmAckFile(dir.path() / "state" / "halvard", dir.path() / "run");
  EXPECT_EQ(file, dir.path() / "state" / "halvard" / "alarm-acks.txt");
  EXPECT_TRUE(ReadAlarmAcks(file).Empty()) << "no file yet";

  TAlarmAcks acks;
  acks.Add(12, "conflict", TAlarmAcks::TTime{std::chrono::milliseconds(1'765'000'000'250)});
  WriteAlarmAcks(file, acks.FileText());
  EXPECT_EQ(ReadAlarmAcks(file).EventData(), acks.EventData());
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".part"));

  // A write cut off by a power failure in the middle of a line.
  const std::string text = acks.FileText();
  std::ofstream(file, std::ios::trunc) << text.substr(0, text.size() - 4);
  EXPECT_TRUE(ReadAlarmAcks(file).Empty());

  // A folder where the file should be: unreadable, and not writable either.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  EXPECT_TRUE(ReadAlarmAcks(file).Empty());
  EXPECT_NO_THROW(WriteAlarmAcks(file, text));
}

}  // namespace
}  // namespace hvd
