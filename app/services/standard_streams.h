// The program's standard streams where the system does not hand them over.
#pragma once

namespace clickvane {

// On Windows clickvane.exe is a windowed program, which starts without standard
// streams unless its caller redirected them: this attaches it to the console of
// the process that started it (a command prompt) for whichever streams are
// missing. Whenever a standard stream is a console (attached, or the console
// of clickvane-cli.exe), that console shows UTF-8 until the program ends and
// each flush reaches it whole. Elsewhere it does nothing.
void ConnectStandardStreams();

}  // namespace clickvane
