/*
 * Keeps the current log function in an atomic, so that it can be exchanged while other threads
 * read it.
 */
#include "vds/log.h"

#include <atomic>

namespace VDS {
namespace {

std::atomic<LogFunction> logFunction = NullLogFunction;

}  // namespace

void NullLogFunction(std::wstring) {}  // NOLINT(performance-unnecessary-value-param)

LogFunction SetLogFunction(LogFunction function) { return logFunction.exchange(function); }

LogFunction GetLogFunction() { return logFunction; }

}  // namespace VDS
