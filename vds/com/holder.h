// The base of the COM holders: one owned interface pointer, and a trace line for everything done with it.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "platform/vds.h"
#include "vds/log.h"
#include "vds/ref.h"

namespace VDS {

enum class Radix { Hexadecimal, Decimal };

// How a call's trace line is laid out. Only a few calls stray from the defaults:
//   "~IVdsService::GetObject({...},21,5a3c10[5a3d20]) = 0"
//   "~IVdsDiskOnline::Online() = -2147467259"
struct Trace {
  const wchar_t* method;
  const wchar_t* separator = L",";
  Radix arguments = Radix::Hexadecimal;
  Radix result = Radix::Hexadecimal;
  const wchar_t* owner = nullptr;  // stands in place of "~" and the interface's name
};

// An argument is shown by its type. A pointer shows its address, then in brackets the text or number behind it.
template <class T> void TraceArgument(TextBuilder& text, Radix radix, const T& argument) {
  if constexpr (std::is_same_v<T, GUID>) {
    text.Add(argument);
  } else if constexpr (std::is_same_v<T, bool>) {
    text.Add(argument ? L"true" : L"false");
  } else if constexpr (std::is_enum_v<T>) {
    TraceArgument(text, radix, static_cast<LONG>(argument));
  } else if constexpr (std::is_integral_v<T>) {
    radix == Radix::Decimal ? text.Add(argument) : text.Add(Hex(argument));
  } else if constexpr (std::is_pointer_v<T>) {
    using Target = std::remove_pointer_t<T>;
    TraceArgument(text, radix, reinterpret_cast<std::uintptr_t>(argument));
    if constexpr (std::is_scalar_v<Target>) {
      if (!argument) return;
      text.Add(L'[');
      if constexpr (std::is_same_v<Target, WCHAR>) {
        text.Add(argument);
      } else if constexpr (std::is_pointer_v<Target>) {
        TraceArgument(text, radix, reinterpret_cast<std::uintptr_t>(*argument));
      } else {
        TraceArgument(text, radix, *argument);
      }
      text.Add(L']');
    }
  } else {  // a pair, shown with nothing between its halves
    TraceArgument(text, radix, argument.first);
    TraceArgument(text, radix, argument.second);
  }
}

// The loader and the volume interfaces are used without trace lines.
enum class Tracing { On, Off };

// Methods may be called only on a holder that a successful call has filled. They never throw.
template <class I, Tracing tracing = Tracing::On> class Holder {
 public:
  static constexpr std::wstring_view kName = kInterface<I>.name;

  Holder() = default;
  Holder(const Holder& other) noexcept { Hold(other.pointer); }
  Holder& operator=(const Holder&) = delete;
  ~Holder() {
    if (pointer) Write([&](TextBuilder& text) { AddLifeLine(text, L" released\n", pointer); });
  }

  void Hold(Ref<I> fresh) noexcept {
    Write([&](TextBuilder& text) {
      if (pointer) AddLifeLine(text, L" released\n", pointer);
      if (fresh || !std::is_same_v<I, IVdsAsync>) AddLifeLine(text, L" held\n", fresh);
    });
    pointer = std::move(fresh);
  }

  // Takes what a call left in its out place and passes the call's result on. Success without a pointer is a failure.
  HRESULT Take(HRESULT hr, Ref<I> returned) noexcept {
    if (SUCCEEDED(hr) && !returned) hr = E_NOINTERFACE;
    // GetObject and the calls that start an operation hand over, and trace, even what a failure left.
    if (SUCCEEDED(hr) || std::is_same_v<I, IUnknown> || std::is_same_v<I, IVdsAsync>) Hold(std::move(returned));
    return hr;
  }

  template <class T, Tracing other> HRESULT QueryInterface(Holder<T, other>& out) const {
    Ref<T> returned;
    T** place = returned.Put();
    const HRESULT hr = pointer->QueryInterface(*kInterface<T>.iid, reinterpret_cast<void**>(place));
    Traced({.method = L"QueryInterface", .arguments = Radix::Decimal}, hr, place);
    return out.Take(hr, std::move(returned));
  }

 protected:
  I* Get() const { return pointer.Get(); }

  template <class... Arguments> HRESULT Traced(const Trace& trace, HRESULT hr, const Arguments&... arguments) const {
    Write([&](TextBuilder& text) {
      trace.owner ? text.Add(trace.owner) : text.Add(L'~', kName);
      text.Add(L"::", trace.method, L'(');
      [[maybe_unused]] const wchar_t* separator = L"";
      ((TraceArgument(text.Add(std::exchange(separator, trace.separator)), trace.arguments, arguments)), ...);
      TraceArgument(text.Add(L") = "), trace.result, hr);
      text.Add(L'\n');
    });
    return hr;
  }

  template <class Method, class... Arguments>
  HRESULT Call(const Trace& trace, Method method, Arguments... arguments) const {
    return Traced(trace, (Get()->*method)(arguments...), arguments...);
  }

  // A call whose last parameter returns an interface.
  template <class T, Tracing other, class Method, class... Arguments>
  HRESULT Fetch(Holder<T, other>& out, const Trace& trace, Method method, Arguments... arguments) const {
    Ref<T> returned;
    const HRESULT hr = Call(trace, method, arguments..., returned.Put());
    return out.Take(hr, std::move(returned));
  }

 private:
  template <class Lines> static void Write(const Lines& lines) noexcept {
    if constexpr (tracing == Tracing::On) Send(GetLogFunction(), lines);
  }

  // The line of a pointer that the holder takes or gives back:
  //   "~Interface IVdsLun 5a3c10 held"
  //   "~Interface IVdsLun 5a3c10 released"
  static void AddLifeLine(TextBuilder& text, std::wstring_view what, const Ref<I>& which) {
    text.Add(L"~Interface ", kName, L' ', Hex(which.Get()), what);
  }

  Ref<I> pointer;
};

// The holder of an interface whose GetProperties fills a Record.
template <class I, class Record, Tracing tracing = Tracing::On> struct DescribedHolder : Holder<I, tracing> {
  using Properties = Record;
  HRESULT GetProperties(Record* out) const { return this->Call({L"GetProperties"}, &I::GetProperties, out); }
};

}  // namespace VDS
