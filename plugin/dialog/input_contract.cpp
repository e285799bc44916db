#include "dialog/input_contract.h"

#include <csignal>

#include "qelcore/contract.h"
#include "qelcore/error.h"

namespace testora {
namespace {

constexpr const char* kSourceFile = "..\\..\\Src\\ToneSettingsDialog";
constexpr const char* kInputContractViolation =
    "$$$/qelcore/utility/Error/Contract/InputContractViolation=An input contract violation has "
    "occurred!";
constexpr const char* kInvalidTypeConversion =
    "$$$/qelcore/utility/Error/InvalidTypeConversion=Invalid type conversion.";

}  // namespace

void CheckInputContract(const char* expression, const char* function, int line) {
    if (qelcore::BreakAfterContractDialog(expression, kSourceFile, function, line) &&
        qelcore::IsDebuggerAttached()) {
#if defined(SIGTRAP)
        std::raise(SIGTRAP);
#endif
    }
    const qelcore::ReplacementValue none;
    qelcore::ThrowError(qelcore::kErrorLevelContract, kInputContractViolation, 105, 25, true, none,
                        none, none, none);
}

void ThrowInvalidTypeConversion() {
    const qelcore::ReplacementValue none;
    qelcore::ThrowError(qelcore::kErrorLevelConversion, kInvalidTypeConversion, 105, 21, true, none,
                        none, none, none);
}

}  // namespace testora
