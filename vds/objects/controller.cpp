#include "vds/objects/controller.h"

#include "vds/text.h"

namespace VDS {
namespace {

constexpr Name kStatuses[] = {NAMED(VDS_CS_UNKNOWN), NAMED(VDS_CS_ONLINE), NAMED(VDS_CS_NOT_READY),
                              NAMED(VDS_CS_OFFLINE), NAMED(VDS_CS_FAILED), NAMED(VDS_CS_REMOVED)};

}  // namespace

void Controller::Dump(std::wostream& out, const std::wstring& indent) const {
  const Lines line(out, indent);
  line(L"Controller ID: ", id);
  line(L"Name: ", properties.pwszFriendlyName);
  line(L"Identification: ", properties.pwszIdentification);
  line(L"Status: ", NameOf(properties.status, kStatuses));
  line(L"Health: ", properties.health);
  line(L"Number of ports: ", properties.sNumberOfPorts);
}

}  // namespace VDS
