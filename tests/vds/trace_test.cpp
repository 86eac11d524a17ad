// The texts that calls into VDS leave in the log, irregular ones included.
#include "sim/text.h"
#include "tests/vds/fixture.h"

namespace VDS::Testing {
namespace {

using Traces = ServiceTest;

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
    EXPECT_TRUE(testing::Value(lines, testing::Contains(testing::MatchesRegex(pattern + '\n')))) << pattern;
  }
}

}  // namespace
}  // namespace VDS::Testing
