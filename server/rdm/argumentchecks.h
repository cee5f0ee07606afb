#pragma once

#include <servicecontract.h>
#include <variant.h>

namespace Rdm {

// Checks a call's arguments against the method's entry in the contract
// table: their count, then each one's kind. Throws Refusal with a Portuguese
// message naming the argument.
void checkArguments(const AnCritProj::MethodDef &method, const VariantArray &args);
// The refusal of a call that brings count arguments to method.
QString argumentCountText(const AnCritProj::MethodDef &method, qint64 count);

} // namespace Rdm
