#include "engine/AddressLoan.h"

#include "core/session/EngineSession.h"

AddressLoan::AddressLoan(void* block, std::size_t bytes)
    : reference_(engine::EngineSession::Instance().Lend({static_cast<std::byte*>(block), bytes})) {}

AddressLoan::~AddressLoan() {
  engine::EngineSession::Instance().EndLoan(reference_);
}

std::span<std::byte> ResolveAddress(std::uint32_t reference, std::size_t bytes) {
  if (reference == 0)
    return {};
  return engine::EngineSession::Instance().Resolve(reference, bytes);
}
