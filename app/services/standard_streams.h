// The program's standard streams where the system does not hand them over.
#pragma once

namespace clickvane {

// On Windows clickvane.exe is a windowed program, which starts without standard
// streams unless its caller redirected them: this attaches it to the console of
// the process that started it (a command prompt) for whichever streams are
// missing, and has that console show UTF-8. Elsewhere it does nothing.
void ConnectStandardStreams();

}  // namespace clickvane
