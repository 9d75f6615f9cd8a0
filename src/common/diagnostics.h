#pragma once

#include <QString>

// The one writer of diagnostics. Each call writes the text in the local 8-bit encoding and
// flushes the stream at once, so that lines of ours and of the child processes that share the
// stream stay in order. Standard error carries warnings and errors; standard output the few
// notes on progress.
namespace Diagnostics {

// The text and a line end on standard error.
void errorLine(const QString &text);
// The text as it is (it carries its own line ends) on standard error.
void error(const QString &text);
// The text and a line end on standard output.
void outputLine(const QString &text);
// The text as a Qt warning, for the readers of samples and the spectrum, whose complaints a
// test or a host may want to catch with a message handler; by default a line on standard error.
void warning(const QString &text);

} // namespace Diagnostics
