// The rule by which two identification records are the same device.
#include <gtest/gtest.h>

#include "sim/nodes.h"
#include "vds/lun_information.h"

namespace VDS {
namespace {

using Identifier = Sim::Identity::Identifier;

// The defaults let a case name just what differs: {} has serial SN1, type 0, a Fibre Channel bus
// and no identifiers. A serial of nullopt becomes a null pointer in the record, "" a pointer to an
// empty string.
struct Device {
  std::optional<std::string> serial = "SN1";
  std::vector<Identifier> identifiers;
  BYTE type = 0;
  VDS_STORAGE_BUS_TYPE bus = VDSBusTypeFibre;
};

LunInformation Describe(Device device) {
  std::vector<VDS_STORAGE_IDENTIFIER> identifiers;
  // By reference, since the record points into the identifier's bytes. A copy would be destroyed
  // at the end of each pass and leave that pointer dangling.
  for (Identifier& id : device.identifiers) {
    identifiers.push_back({id.codeSet, id.type, static_cast<ULONG>(id.bytes.size()), id.bytes.data()});
  }
  const VDS_LUN_INFORMATION borrowed{
      .m_DeviceType = device.type,
      .m_BusType = device.bus,
      .m_szSerialNumber = device.serial ? device.serial->data() : nullptr,
      .m_deviceIdDescriptor = {1, static_cast<ULONG>(identifiers.size()), identifiers.data()}};
  LunInformation owned;
  // `borrowed` points into `device` and the local vector, which end with this call, so the caller
  // is given the copy.
  CopyLunInformation(owned, borrowed);
  return owned;
}

TEST(Identity, ComparesInquiryDataAndTheUniqueIdentifiersOfTheFirst) {
  const Identifier name{VDSStorageIdCodeSetBinary, VDSStorageIdTypeFCPHName, {1, 2}};
  const Identifier otherName{VDSStorageIdCodeSetBinary, VDSStorageIdTypeFCPHName, {1, 3}};
  const Identifier asciiName{VDSStorageIdCodeSetAscii, VDSStorageIdTypeFCPHName, {1, 2}};
  const Identifier shared{VDSStorageIdCodeSetBinary, VDSStorageIdTypeVendorId, {9}};
  const auto with = [](std::vector<Identifier> identifiers) { return Device{.identifiers = std::move(identifiers)}; };
  const struct {
    const char* what;
    Device first;
    Device second;
    bool same;
  } cases[] = {
      {"trailing blanks", {}, {"SN1  "}, true},
      {"leading blanks", {}, {" SN1"}, false},
      {"letter case", {}, {"sn1"}, false},
      {"both null", {std::nullopt}, {std::nullopt}, true},
      {"null and empty", {std::nullopt}, {""}, false},
      {"device type", {}, {.type = 5}, false},
      {"bus type", {}, {.bus = VDSBusTypeSas}, true},
      {"identifiers on one side only", {}, with({name}), false},
      {"other bytes", with({name}), with({otherName}), false},
      {"other code set", with({name}), with({asciiName}), false},
      {"the second has more", with({name}), with({otherName, name}), true},
      {"the first has more", with({otherName, name}), with({name}), false},
      {"a shared identifier does not count", with({shared, name}), with({name}), true},
      {"pairs are counted", with({name}), with({name, name}), false},
  };
  // The order of the two matters. For {name} against {otherName, name} one pair matches the
  // first's one unique identifier, so they are equal; swapped, one pair falls short of two. {name}
  // against {name, name} gives two pairs for one identifier, which is unequal as well. A vendor
  // identifier is left out of the count.
  for (const auto& c : cases) EXPECT_EQ(LunInformationEqual(Describe(c.first), Describe(c.second)), c.same) << c.what;
}

TEST(Identity, AnOverlongStringEqualsNothing) {
  for (const std::size_t length : {1023U, 1024U}) {
    std::string serial(length, 'x');
    // The record is compared with itself, so equal pointers must not pass for equal strings: 1023
    // characters still compare, 1024 do not.
    const VDS_LUN_INFORMATION record{.m_szSerialNumber = serial.data()};
    EXPECT_EQ(LunInformationEqual(record, record), length < 1024);
  }
}

}  // namespace
}  // namespace VDS
