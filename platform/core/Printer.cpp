/*
 * Keeps a replacement printer and a function that yields the default one; Printer() chooses
 * between them at every call.
 */
#include "platform/core/Printer.h"

#include "platform/core/Error.h"

namespace platform {

const char* const kPrinterNotValid = "Printer selected is not valid";
const char* const kPrintingInProgress = "Printing in progress";
const char* const kPrinterNotPrinting = "Printer is not currently printing";

namespace {
TPrinter* g_current = nullptr;
// Held as a function, so registering does not itself call for the printer.
TPrinter& (*g_default)() = nullptr;
}  // namespace

TPrinter& Printer() {
    if (g_current) return *g_current;
    if (!g_default) throw EPlatformError(kPrinterNotValid);
    return g_default();
}

TPrinter* SetPrinter(TPrinter* printer) {
    TPrinter* was = g_current;
    g_current = printer;
    // Nested replacements unwind in reverse: after A then B, passing back B's result restores A.
    return was;
}

void SetDefaultPrinter(TPrinter& (*defaultPrinter)()) { g_default = defaultPrinter; }

}  // namespace platform
