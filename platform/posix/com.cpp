// The COM runtime: a table of class factories and a counting task allocator.
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/posix/internal.h"

namespace {

// Owns one reference to `factory`: the one that QueryInterface returns at registration, released
// when the cookie is revoked.
struct Registration {
  CLSID clsid;
  IClassFactory* factory;
};

std::mutex classesMutex;
std::map<DWORD, Registration> classes;
// Raised before use, so the first cookie is 1.
DWORD lastCookie = 0;

// Besides giving the size, the header makes free() on task memory (or the reverse) fail loudly.
struct alignas(std::max_align_t) BlockHeader {
  // The caller's size without the header, so that CoTaskMemFree takes off exactly what
  // CoTaskMemAlloc added to `taskBytes`.
  std::size_t size;
};

std::atomic<bool (*)()> taskMemoryGate;
std::atomic<std::int64_t> taskBlocks;
std::atomic<std::int64_t> taskBytes;

// The map is ordered by cookie, so of two registrations of one class the older is found. The
// result carries no reference of its own.
IClassFactory* FindFactory(const CLSID& clsid) {
  const std::lock_guard lock(classesMutex);
  for (const auto& [cookie, registration] : classes) {
    if (registration.clsid == clsid) return registration.factory;
  }
  return nullptr;
}

}  // namespace

void Posix::SetTaskMemoryGate(bool (*gate)()) { taskMemoryGate = gate; }

Posix::Outstanding Posix::CountOutstanding() { return {taskBlocks, taskBytes, openHandles}; }

HRESULT CoInitializeEx(void*, DWORD) { return S_OK; }

void CoUninitialize() {}

HRESULT CoRegisterClassObject(const CLSID& clsid, IUnknown* factory, DWORD, DWORD, DWORD* cookie) {
  void* held = nullptr;
  if (const HRESULT hr = factory->QueryInterface(IID_IClassFactory, &held); FAILED(hr)) return hr;
  const std::lock_guard lock(classesMutex);
  *cookie = ++lastCookie;
  classes[*cookie] = {clsid, static_cast<IClassFactory*>(held)};
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  const std::lock_guard lock(classesMutex);
  // Takes the entry out of the map, so a second revoke of the same cookie finds nothing and gets
  // E_INVALIDARG.
  const auto entry = classes.extract(cookie);
  if (!entry) return E_INVALIDARG;
  entry.mapped().factory->Release();
  return S_OK;
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD, const IID& iid, void** out) {
  *out = nullptr;
  IClassFactory* factory = FindFactory(clsid);
  return factory ? factory->CreateInstance(outer, iid, out) : REGDB_E_CLASSNOTREG;
}

void* CoTaskMemAlloc(std::size_t size) {
  // The gate is loaded once, so a gate reset by another thread cannot turn null between the test
  // and the call.
  if (const auto gate = taskMemoryGate.load(); gate && !gate()) return nullptr;
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (!header) return nullptr;
  header->size = size;
  taskBlocks.fetch_add(1, std::memory_order_relaxed);
  taskBytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
  // The header's alignment also pads its size, so the address behind it suits any ordinary type.
  // With a 16-byte header, a request for 100 bytes takes 116.
  return header + 1;
}

void CoTaskMemFree(void* block) {
  if (!block) return;
  auto* header = static_cast<BlockHeader*>(block) - 1;
  taskBlocks.fetch_sub(1, std::memory_order_relaxed);
  // The size lies in the block itself and has to be read before free().
  taskBytes.fetch_sub(static_cast<std::int64_t>(header->size), std::memory_order_relaxed);
  std::free(header);
}
