// The texts that calls into VDS leave in the log, irregular ones included.
#include "sim/text.h"
#include "tests/vds/fixture.h"

namespace VDS::Testing {
namespace {

using Traces = ServiceTest;

// The failing calls return E_FAIL, which shows both ways a result is written: 80004005 in
// hexadecimal, and -2147467259 in decimal for Online, the same bits read as a signed number.
TEST_F(Traces, KeepTheirFormats) {
  Start();
  for (const char* call : {"IVdsService::Refresh", "IVdsDiskOnline::Online", "IVdsSubSystem::CreateLun"}) {
    machine.Fail(call, E_FAIL);
  }
  Rescan();
  Find<Disk>(blankDisk)->Online();
  Ref<Task> task;
  Find<Subsystem>(array)->CreateLun(VDS_LT_SIMPLE, Sim::kGiB, {}, task);
  Tell({Changed(controller)});

  std::vector<std::string> lines;
  for (const std::wstring& line : Logged()) lines.push_back(Sim::Ascii(line));
  for (const std::string pattern : {
           R"(~Interface IVdsService [0-9a-f]+ held)",
           R"(~Interface IVdsLun [0-9a-f]+ released)",
           R"(~IVdsService::Refresh\(\) = 80004005)",
           R"(~IVdsDiskOnline::Online\(\) = -2147467259)",
           R"(~IVdsService::GetObject\(\{[-0-9A-F]{36}\},21,[0-9a-f]+\[[0-9a-f]+\]\) = 0)",
           R"(~GetProviderType::GetProviderType2\([0-9a-f]+\[5\]\) = 0)",
           R"(IVdsSubSystem::CreateLun\(a,40000000,0,0,[0-9a-f]+\[\],[0-9a-f]+,[0-9a-f]+\[0\]\) = 80004005)",
           "Raw events: count: 1\n  Event: VDS_NF_CONTROLLER_MODIFY\n  Controller ID: [{][-0-9A-F]{36}[}]\n",
       }) {
    // The pattern must match an entry from end to end, so the closing newline is part of it. The
    // raw events entry ends in two: one closes the record's own text, the other is put after each
    // record.
    EXPECT_TRUE(testing::Value(lines, testing::Contains(testing::MatchesRegex(pattern + '\n')))) << pattern;
  }
}

TEST_F(Traces, OfAProviderRefreshLetTheUnusedListGoFirst) {
  Start();
  // The log already holds the lines of Start; only those past this count belong to the refresh.
  const std::size_t before = Logged().size();
  EXPECT_EQ(service->RefreshHwProviders(), S_OK);
  const std::vector<std::wstring> logged = Logged();
  std::vector<std::string> lines;
  for (auto it = logged.begin() + static_cast<std::ptrdiff_t>(before); it != logged.end(); ++it)
    lines.push_back(Sim::Ascii(*it));
  const auto line = [](const std::string& pattern) { return testing::MatchesRegex(pattern + '\n'); };
  // ElementsAre accepts neither an extra line nor another order: the enumerator has to be released
  // before Refresh is called, and no Next may be traced.
  EXPECT_THAT(lines,
              ElementsAre(line(R"(~IVdsService::QueryProviders\(1,.*\) = 0)"),
                          line(R"(~Interface IEnumVdsObject [0-9a-f]+ held)"),
                          line(R"(~Interface IEnumVdsObject [0-9a-f]+ released)"),
                          line(R"(~IVdsHwProvider::Refresh\(\) = 0)"), line(R"(~IVdsProvider::GetProperties.*)")));
}

}  // namespace
}  // namespace VDS::Testing
