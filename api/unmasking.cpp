// The two states that present a new LUN to this host. No failure here ends the task: its disk then never comes.
#include "api/creation_machine.h"
#include "vds/objects/hba_port.h"
#include "vds/objects/iscsi_initiator_adapter.h"

namespace Talvek {
namespace {

std::wstring Joined(const std::wstring& list, const std::wstring& entry) {
  return list.empty() ? entry : list + L';' + entry;
}

// Within the record, whether or not the name is terminated.
std::wstring TargetNameOf(const PersistentLogin& login) {
  return {std::begin(login.text), std::ranges::find(login.text, u'\0')};
}

}  // namespace

void CVDSTalvekMgmt::CreationMachine::Unmask() {
  // The ways by which the array can be told to present a LUN; none if it does not mask.
  const ULONG interconnects = Peek([&] {
    const Ref<VDS::Subsystem> array = service.Find<VDS::Subsystem>(work.lun->GetSubsystemId());
    return array && array->properties.ulFlags & VDS_SF_LUN_MASKING_CAPABLE ? array->supportedInterconnects : 0;
  });
  const bool onPorts = (interconnects & ~VDS_ITF_ISCSI) && UnmaskToPorts();
  const bool onIscsi = !onPorts && (interconnects & VDS_ITF_ISCSI) && UnmaskToInitiator();

  bool changed = false;
  Failed(work.lun->Refresh(&changed), L"LUN ", work.lun->id, L" not successfully refreshed after unmasking");
  Enter(onIscsi ? State::LogIn : State::AwaitHostDisk);
}

bool CVDSTalvekMgmt::CreationMachine::UnmaskToPorts() {
  std::wstring mask = FromHost(params.lunUnmaskingList);
  if (mask.empty()) {
    mask = UnmaskToHbaPorts();
  } else if (FAILED(work.lun->SetMask(mask))) {
    mask.clear();
  }
  if (mask.empty()) {
    LogLine(L"!LUN ", work.lun->id, L" not successfully unmasked to any ports");
  } else {
    LogLine(L"LUN ", work.lun->id, L"  successfully unmasked to ", mask);  // hosts match on the two blanks
  }
  return !mask.empty();
}

// Returns the mask that the array has accepted. Without multipath one port is enough: a second would show the LUN as
// a second disk.
std::wstring CVDSTalvekMgmt::CreationMachine::UnmaskToHbaPorts() {
  std::wstring mask;
  std::wstring all;
  // A copy of the list, since each SetMask may call the host back. A port's properties never change.
  for (const Ref<VDS::HbaPort>& port : Peek([&] { return service.hbaPorts; })) {
    const std::wstring name = VDS::HexBytes(port->properties.wwnPort.rguchWwn, L"");
    all = Joined(all, name);
    std::wstring candidate = Joined(mask, name);
    if (FAILED(work.lun->SetMask(candidate))) continue;
    mask = std::move(candidate);
    if (!IsMultipath()) break;
  }
  // Some arrays take only all of a host's ports at once.
  if (mask.empty() && !all.empty() && IsMultipath() && SUCCEEDED(work.lun->SetMask(all))) return all;
  return mask;
}

bool CVDSTalvekMgmt::CreationMachine::UnmaskToInitiator() {
  if (Peek([&] { return service.initiatorAdapters.empty(); })) return false;
  const std::wstring initiator = service.GetInitiatorName();
  if (!initiator.empty() && SUCCEEDED(work.lun->SetMask(initiator))) return true;
  LogLine(L"!LUN ", work.lun->id, L" not successfully unmasked to iSCSI initiator ", initiator);
  return false;
}

void CVDSTalvekMgmt::CreationMachine::LogIn() {
  if (const std::optional<VDS_OBJECT_ID> id = AwaitTarget()) {
    const Ref<VDS::IscsiTarget> target = management.FindOrFetch<VDS::IscsiTarget>(*id);
    if (!target) {
      LogLine(L"!Couldn't get iSCSI target object ", *id, L" from library repository, hr=0x0");
    } else if (!target->IsInitiatorConnected(service.GetInitiatorName())) {
      LogInWithAdapters(*id);
    } else if (!IsLoginPersistent(*target)) {
      work.deferredResult = kLoginNotPersistent;
      LogLine(L"!Already logged into iSCSI target ", *id, L" but target not found in list of persistent logins");
    }
  }
  Enter(State::AwaitHostDisk);
}

std::optional<VDS_OBJECT_ID> CVDSTalvekMgmt::CreationMachine::AwaitTarget() {
  const VDS::Lun& lun = *work.lun;
  const auto firstTarget = [&] { return lun.targets.empty() ? std::nullopt : std::optional(lun.targets.front()); };
  LogLine(L"Starting to wait for iSCSI target to associate with LUN ", lun.id);
  std::optional<VDS_OBJECT_ID> target = Peek(firstTarget);
  int slept = 0;
  for (; !target && slept < params.iscsiTargetWaitRounds; ++slept) {
    Sleep(1000);
    // VDS's own notice may never get through: it waits behind a batch that waits for the API lock held here.
    service.ProcessEvent(VDS::kLunEvents.Modification(lun.id));
    target = Peek(firstTarget);
  }
  LogLine(L"Done waiting for iSCSI target after ", slept, L" seconds, ", target ? L"found" : L"NOT FOUND!");
  return target;
}

void CVDSTalvekMgmt::CreationMachine::LogInWithAdapters(const VDS_OBJECT_ID& targetId) {
  bool loggedIn = false;
  for (const Ref<VDS::IscsiInitiatorAdapter>& adapter : Peek([&] { return service.initiatorAdapters; })) {
    Ref<VDS::Task> login;
    HRESULT hr = adapter->LoginToTarget(VDS_ILT_PERSISTENT, targetId, VDS_ILF_MULTIPATH_ENABLED, login);
    if (Failed(hr, L"Couldn't start logging into iSCSI target ", targetId, L" with initiator ", adapter->id)) continue;
    hr = login->Wait();
    login->ReleaseObjects();
    if (Failed(hr, L"Couldn't login to iSCSI target ", targetId, L" with initiator ", adapter->id,
               L" after waiting for LUN ", work.lun->id))
      continue;
    loggedIn = true;
    if (!IsMultipath()) break;
  }
  if (!loggedIn)
    LogLine(L"!Couldn't login to iSCSI target ", targetId, L" with any initiator adapters for LUN ", work.lun->id);
}

// False also when it cannot be told.
bool CVDSTalvekMgmt::CreationMachine::IsLoginPersistent(const VDS::IscsiTarget& target) const {
  const ReportIScsiPersistentLoginsFunction report = management.reportPersistentLogins;
  ULONG count = 0;
  ULONG size = 0;
  if (!report || report(&count, nullptr, &size) != ERROR_INSUFFICIENT_BUFFER || size == 0) return false;
  std::vector<PersistentLogin> logins((size - 1) / sizeof(PersistentLogin) + 1);
  if (report(&count, logins.data(), &size) != ERROR_SUCCESS) return false;
  logins.resize(std::min<std::size_t>(count, logins.size()));
  return std::ranges::find(logins, target.GetIscsiName(), TargetNameOf) != logins.end();
}

}  // namespace Talvek
