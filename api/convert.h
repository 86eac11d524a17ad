// Between the host's types and those of VDS: texts, ids, result codes and RAID types.
#pragma once

#include <optional>
#include <string>

#include "TalvekMgmt.h"
#include "platform/vds.h"

namespace Talvek {

// Null reads as empty.
std::wstring FromHost(const WChar* text);
// Into a field of kTextCapacity characters, cut and terminated.
void CopyText(WChar* field, std::wstring_view text);

// Nothing unless the bundle holds 16 bytes.
std::optional<VDS_OBJECT_ID> ToId(const ByteBundle* bundle);
inline void CopyId(ByteBundle& empty, const VDS_OBJECT_ID& id) { Detail::Fill(empty, &id, sizeof id); }

// A failure that has no code of its own is logged and becomes RC::Failure.
RC ToRC(HRESULT hr);

VDS_LUN_TYPE ToVdsLunType(RAIDType type);
RAIDType FromVdsLunType(VDS_LUN_TYPE type);

}  // namespace Talvek
