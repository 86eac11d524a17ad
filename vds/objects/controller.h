#pragma once

#include "vds/objects/node.h"

namespace VDS {

// A controller of an array.
class Controller final : public ArrayMember<Controller, ControllerInterface> {
 public:
  static constexpr std::wstring_view kClassName = L"VDS::Controller";
  static constexpr Kind kKind{Tag::Controller,
                              VDS_OT_CONTROLLER,
                              L"controller",
                              L"controllers",
                              L"Failed to get controller properties in GetInstance",
                              &kControllerEvents,
                              Tag::Subsystem};

  using ArrayMember::ArrayMember;

  void Dump(std::wostream& out, const std::wstring& indent) const override;
};

}  // namespace VDS
