#include "vds/objects/hba_port.h"

#include "vds/text.h"

namespace VDS {
namespace {

constexpr Name kTypes[] = {NAMED(VDS_HPT_UNKNOWN), NAMED(VDS_HPT_OTHER),  NAMED(VDS_HPT_NOTPRESENT),
                           NAMED(VDS_HPT_NPORT),   NAMED(VDS_HPT_NLPORT), NAMED(VDS_HPT_FLPORT),
                           NAMED(VDS_HPT_FPORT),   NAMED(VDS_HPT_EPORT),  NAMED(VDS_HPT_GPORT),
                           NAMED(VDS_HPT_LPORT),   NAMED(VDS_HPT_PTP)};

constexpr Name kStatuses[] = {NAMED(VDS_HPS_UNKNOWN),  NAMED(VDS_HPS_ONLINE),      NAMED(VDS_HPS_OFFLINE),
                              NAMED(VDS_HPS_BYPASSED), NAMED(VDS_HPS_DIAGNOSTICS), NAMED(VDS_HPS_LINKDOWN),
                              NAMED(VDS_HPS_ERROR),    NAMED(VDS_HPS_LOOPBACK)};

constexpr Name kSpeeds[] = {{VDS_HSF_1GBIT, L"1Gbps"},
                            {VDS_HSF_2GBIT, L"2Gbps"},
                            {VDS_HSF_10GBIT, L"10Gbps"},
                            {VDS_HSF_4GBIT, L"4Gbps"},
                            {VDS_HSF_NOT_NEGOTIATED, L"not negotiated"}};

std::wstring SpeedText(ULONG speeds) {
  std::wstring text = speeds == VDS_HSF_UNKNOWN ? L"unknown" : L"";
  for (const Name& speed : kSpeeds) {
    if (speeds & speed.value) text += Cat(text.empty() ? L"" : L", ", speed.text);
  }
  return text;
}

}  // namespace

void HbaPort::Dump(std::wostream& out, const std::wstring& indent) const {
  const Lines line(out, indent);
  line(L"HbaPort ID: ", id);
  line(L"Node WWN: ", HexBytes(properties.wwnNode.rguchWwn, L":"));
  line(L"Port WWN: ", HexBytes(properties.wwnPort.rguchWwn, L":"));
  line(L"Type: ", NameOf(properties.type, kTypes));
  line(L"Status: ", NameOf(properties.status, kStatuses));
  line(L"Port Speed: ", SpeedText(properties.ulPortSpeed));
  line(L"Supported Port Speeds: ", SpeedText(properties.ulSupportedPortSpeed));
}

}  // namespace VDS
