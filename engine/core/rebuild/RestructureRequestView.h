#pragma once

#include <cstdint>
#include <span>

#include "engine/EngineRecords.h"

namespace engine {

// A restructure request exactly as the engine receives it, once the engine has resolved its
// references (a span is empty where a reference did not resolve) and before it checks or acts on
// it.
struct RestructureRequestView {
  const TableRestructureDescriptor& descriptor;
  std::span<const std::uint32_t> fieldOperations;
  std::span<const FieldDescriptor> fieldDescriptors;
  std::span<const std::uint32_t> indexOperations;
  std::span<const IndexDescriptor> indexDescriptors;
};

}  // namespace engine
