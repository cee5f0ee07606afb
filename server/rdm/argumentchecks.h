#pragma once

#include "remotedatamodule.h"

#include <servicecontract.h>
#include <variant.h>

#include <span>

namespace Rdm {

// Checks a call's arguments against the method's entry in the contract
// table: their count, then each one's kind. Throws Refusal with a Portuguese
// message naming the argument.
void checkArguments(const MethodDescriptor &method, std::span<const AnCritProj::ArgKind> kinds,
                    const VariantArray &args);

} // namespace Rdm
