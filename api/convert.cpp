/*
 * Translates values at the border between host and VDS. Result codes and RAID types go through two
 * constant tables, searched row by row, with a fallback for a value that has no row; texts and ids
 * are copied. The functions share no changing state, so they can be called in any order.
 */
#include "api/convert.h"

#include "api/log.h"

namespace Talvek {
namespace {

// Several failures share one RC, so the table reads one way only. RPC failures are listed in their
// HRESULT form: RPC_S_SERVER_UNAVAILABLE, 1722 or 0x6BA, becomes 0x800706BA.
constexpr std::pair<HRESULT, RC> kResults[] = {
    {VDS_E_NOT_SUPPORTED, RC::NotSupported},
    {REGDB_E_CLASSNOTREG, RC::NotSupported},
    {E_NOINTERFACE, RC::OperationDenied},
    {E_INVALIDARG, RC::OperationDenied},
    {VDS_E_OPERATION_DENIED, RC::OperationDenied},
    {VDS_E_INVALID_OPERATION, RC::OperationDenied},
    {VDS_E_OBJECT_STATUS_FAILED, RC::OperationDenied},
    {VDS_E_OPERATION_PENDING, RC::OperationPending},
    {VDS_E_RETRY, RC::OperationPending},
    {VDS_E_UNRECOVERABLE_ERROR, RC::UnrecoverableError},
    {VDS_E_OBJECT_OUT_OF_SYNC, RC::OutOfSync},
    {VDS_E_PROVIDER_CACHE_OUTOFSYNC, RC::OutOfSync},
    {E_OUTOFMEMORY, RC::OutOfMemory},
    {VDS_E_OBJECT_NOT_FOUND, RC::ObjectNotFound},
    {VDS_E_OBJECT_DELETED, RC::ObjectNotFound},
    {VDS_E_IO_ERROR, RC::IOError},
    {VDS_E_TIMEOUT, RC::Timeout},
    {VDS_E_LDM_TIMEOUT, RC::Timeout},
    {VDS_E_NAME_NOT_UNIQUE, RC::VdsError42701},
    {RPC_E_SERVERFAULT, RC::ServiceUnavailable},
    {RPC_E_DISCONNECTED, RC::ServiceUnavailable},
    {static_cast<HRESULT>(0x80070000 | RPC_S_SERVER_UNAVAILABLE), RC::ServiceUnavailable},
    {static_cast<HRESULT>(0x80070000 | RPC_S_CALL_FAILED), RC::ServiceUnavailable},
    {VDS_E_PROVIDER_CACHE_CORRUPT, RC::ServiceUnavailable},
    {VDS_E_NOT_ENOUGH_SPACE, RC::NotEnoughSpace},
};

// Read in both directions, so a value may stand in only one row: the first match wins.
constexpr std::pair<RAIDType, VDS_LUN_TYPE> kLunTypes[] = {
    {RAIDType::Simple, VDS_LT_SIMPLE}, {RAIDType::Span, VDS_LT_SPAN},     {RAIDType::Stripe, VDS_LT_STRIPE},
    {RAIDType::Mirror, VDS_LT_MIRROR}, {RAIDType::Parity, VDS_LT_PARITY}, {RAIDType::RAID5, VDS_LT_RAID5},
    {RAIDType::RAID6, VDS_LT_RAID6},   {RAIDType::RAID10, VDS_LT_RAID10}, {RAIDType::RAID50, VDS_LT_RAID50},
    {RAIDType::RAID60, VDS_LT_RAID60},
};

}  // namespace

std::wstring FromHost(const WChar* text) {
  // Each unit is converted on its own, as WChar need not be wchar_t. The text must be terminated.
  return text ? std::wstring(text, text + std::char_traits<WChar>::length(text)) : std::wstring();
}

void CopyText(WChar* field, std::wstring_view text) {
  // One place is kept for the terminator: a capacity of 8 would take 7 units.
  for (const wchar_t unit : text.substr(0, kTextCapacity - 1)) *field++ = static_cast<WChar>(unit);
  *field = 0;
}

std::optional<VDS_OBJECT_ID> ToId(const ByteBundle* bundle) {
  VDS_OBJECT_ID id{};
  if (!bundle || bundle->size != sizeof id || !bundle->data) return std::nullopt;
  // Copied rather than cast, so the host's bytes need no particular alignment.
  std::memcpy(&id, bundle->data, sizeof id);
  return id;
}

RC ToRC(HRESULT hr) {
  // Success codes other than S_OK, such as S_FALSE, end here too.
  if (SUCCEEDED(hr)) return RC::Success;
  for (const auto& [failure, rc] : kResults) {
    if (failure == hr) return rc;
  }
  LogLine(L"!Unexpected VDS result code 0x", VDS::Hex(hr), L" encountered.");
  return RC::Failure;
}

VDS_LUN_TYPE ToVdsLunType(RAIDType type) {
  for (const auto& [raidType, lunType] : kLunTypes) {
    if (raidType == type) return lunType;
  }
  // This does not convert back: VDS_LT_DEFAULT has no row, so FromVdsLunType makes it
  // RAIDType::Unknown.
  return VDS_LT_DEFAULT;
}

RAIDType FromVdsLunType(VDS_LUN_TYPE type) {
  const auto* row = std::ranges::find(kLunTypes, type, &std::pair<RAIDType, VDS_LUN_TYPE>::second);
  return row == std::end(kLunTypes) ? RAIDType::Unknown : row->first;
}

}  // namespace Talvek
