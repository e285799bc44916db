/*
 * Raises the dialog code's two kinds of error through the host's error service, each with its own
 * message, level and number. A broken precondition is first reported with the caller's expression,
 * function and line; a failed type conversion goes straight to the error.
 */
#include "dialog/input_contract.h"

#include <csignal>
#include <cstdint>

#include "qelcore/contract.h"
#include "qelcore/error.h"

namespace testora {
namespace {

// The report names this path whichever file the caller is in.
constexpr const char* kSourceFile = "..\\..\\Src\\ToneSettingsDialog";
constexpr const char* kInputContractViolation =
    "$$$/qelcore/utility/Error/Contract/InputContractViolation=An input contract violation has "
    "occurred!";
constexpr const char* kInvalidTypeConversion =
    "$$$/qelcore/utility/Error/InvalidTypeConversion=Invalid type conversion.";

// The two numbers the host's error service carries with each error, as
// hosts know them from this dialog: one for the dialog's errors, one per
// error.
constexpr std::uint32_t kDialogErrorNumber = 105;
constexpr std::int32_t kInputContractViolationNumber = 25;
constexpr std::int32_t kInvalidTypeConversionNumber = 21;

}  // namespace

void CheckInputContract(const char* expression, const char* function, int line) {
    // The report runs on every call, and the debugger is looked for only if it asks for a break.
    // Without one attached, SIGTRAP would by default end the process.
    if (qelcore::BreakAfterContractDialog(expression, kSourceFile, function, line) &&
        qelcore::IsDebuggerAttached()) {
#if defined(SIGTRAP)
        std::raise(SIGTRAP);
#endif
    }
    const qelcore::ReplacementValue none;
    qelcore::ThrowError(qelcore::kErrorLevelContract, kInputContractViolation, kDialogErrorNumber,
                        kInputContractViolationNumber, true, none, none, none, none);
}

void ThrowInvalidTypeConversion() {
    const qelcore::ReplacementValue none;
    qelcore::ThrowError(qelcore::kErrorLevelConversion, kInvalidTypeConversion, kDialogErrorNumber,
                        kInvalidTypeConversionNumber, true, none, none, none, none);
}

}  // namespace testora
