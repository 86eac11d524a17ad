// The one way out for this layer's log lines. A first "!" marks an error line, a first "~" a trace line.
#pragma once

#include <string>

#include "vds/format.h"

namespace VDS {

using LogFunction = void (*)(std::wstring line);

void NullLogFunction(std::wstring line);

// Returns the function that was set before.
LogFunction SetLogFunction(LogFunction function);
LogFunction GetLogFunction();

// Sends the text that `write` builds. Logging never throws: a line that cannot be built, or that the host's logger
// chokes on, is lost, rather than cutting short a destructor or an operation that has already changed storage.
template <class Write> void Send(LogFunction sink, const Write& write) noexcept {
  try {
    TextBuilder text;
    write(text);
    sink(text.Take());
  } catch (...) {
  }
}

template <class... Parts> void LogTo(LogFunction sink, const Parts&... parts) noexcept {
  Send(sink, [&](TextBuilder& text) { text.Add(parts..., L'\n'); });
}

template <class... Parts> void Log(const Parts&... parts) noexcept { LogTo(GetLogFunction(), parts...); }

}  // namespace VDS
